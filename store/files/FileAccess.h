// The store's access to named files. Callers include this header only, and nothing else in the store opens
// a named file by hand: the engine opens the collection and its journal itself, and the kernel's own files
// under /proc and /sys (AvailableMemory) are nobody's to plant a link or a FIFO at.
//
// follows: the links at the last part of the path (those in the folder part are the kernel's to follow)
//   the rule      only where the kernel's protected-link rule would follow them (FollowLinks): never a link
//                 of another user in a folder that is sticky and writable by all
//   never         a link there is refused, or replaced as a name, never followed
//   the kernel's  the system call follows every link the kernel lets it follow
//
// collection: whether it may be given the open collection's file. The engine holds that file under fcntl
// locks, and a process loses all of them the moment it closes any descriptor of the file, whoever opened
// it. An entry point that opens the file it is given must never be given the open collection's file: its
// caller asks SqliteConnection::HoldsFile first (TDataModuleDb::HoldsFile above the store). A stat, a
// readlink or a rename holds no descriptor.
//
// Paths and links (SafePaths.h)
//   FolderOf, NameOf         text only, never the disk. Anybody.
//   FollowLinks              follows     the rule, hop by hop
//                            refuses     a foreign link (kForeignLink)
//                            collection  yes: stats and readlinks only
//                            callers     the entry points that follow the rule; anybody who must know
//                                        where a name leads before acting on it
//   RealFileOf               follows     the kernel's, every one (realpath)
//                            collection  yes: opens nothing
//                            callers     the collection's own path, which the engine opens through its
//                                        links anyway: the password change replaces the file behind them,
//                                        and leftovers are looked for beside it
//   FailFile                 fills a FileFailure, whose refusal kind chooses the user's message
//
// Reading (RegularFiles.h)
//   OpenRegularFile          follows     the rule
//                            refuses     a foreign link (kForeignLink); anything but a regular file
//                                        (kNotAFile), asked before the open: a FIFO never holds it
//                            collection  never: opens and closes the file
//                            callers     files the user names for reading: the CSV import
//   OpenOwnRegularFile       follows     never (ELOOP)
//                            refuses     anything but a regular file (EISDIR, EINVAL); another user's
//                                        file (EPERM)
//                            collection  never: opens and closes the file
//                            callers     files only this user keeps: the settings file (IniFile)
//   IsReadableRegularFile    follows     the kernel's
//                            refuses     anything but a regular file this process may read (errno)
//                            collection  yes: a stat, never an open
//                            callers     the workbench, before it offers a file to be opened
//
// New private files, temporaries, syncs and renames (PrivateFiles.h)
//   CreatePrivateFile        follows     never
//                            refuses     a name that is taken (EEXIST)
//                            collection  never touches it: opens only the file it makes, 0600
//                            callers     a new file under a name the caller chose; the temporaries are
//                                        made the same way
//   CreatePrivateTempBeside  follows     never, for the temporary
//                            refuses     a folder where no lock can be taken (ENOLCK): what it made goes
//                            collection  never touches it: opens only the temporary it makes, locked and
//                                        marked while its descriptor stays open
//                            callers     a whole file another writer fills (the engine): the creation
//                                        and the password change of a collection
//   IsTemporaryName          text only: the names Create, Open and Export refuse. Never enough to remove
//                                        a file
//   MarkTemporary,           the mark (an extended attribute holding the temporary's name) on a descriptor
//   UnmarkTemporary                      the writer or the engine's caller holds: set before the first
//                                        byte, taken away once the file has its own name
//   RemoveStaleTemporaries   follows     never, for the folder's entries
//                            collection  yes, in its folder: opens only the user's own regular files named
//                                        as temporaries that bear the mark of their name (read through the
//                                        path first) and that no writer holds; keeps what has no readable
//                                        mark or no lock to take
//                            callers     every write, creation or open in a folder, before anything else
//   SyncFile                 follows     the kernel's
//                            collection  never: opens and closes the file
//                            callers     a temporary the engine wrote, before it takes its name
//   SyncFolderOf             collection  yes: opens the folder only
//                            callers     a new name that nothing else synced
//   MoveIntoPlaceNoReplace   follows     never (a rename)
//                            refuses     a name that is taken (EEXIST)
//                            collection  yes: holds no descriptor of either file
//                            callers     a new collection, which never takes a file's place
//   MoveIntoPlace            follows     never (a rename); replaces what has the name
//                            collection  yes: holds no descriptor of either file
//                            callers     the password change, which then opens the new file
//   SetPrivateFileSeams      tests only: a disk whose syncs fail, a file system without unnamed files,
//                            locks or extended attributes, a writer stopped at a given step
//   MakeLockedTemp, TempNameFor, LockDescriptor, SyncDescriptor, PrivateFileSeamsInForce
//                            the writer's only, on descriptors it holds
//
// Whole-file writes (PrivateFileWriter.h)
//   PrivateFileWriter,       follows     the rule: a link is kept and written through; a dangling one is
//   WritePrivateFile                     refused
//                            refuses     a foreign link (kForeignLink); anything but a regular file
//                                        (kNotAFile); another user's file (kForeignFile); a file the user
//                                        may not write (kReadOnly); at the open and again when the content
//                                        takes the name; a folder where no lock can be taken (kSystem,
//                                        ENOLCK), leaving nothing
//                            collection  never: it opens no descriptor of the file, but replaces it
//                            callers     every whole-file write of user data or settings: the CSV export
//                                        (CsvFileWriter), the settings file (IniFile)
//
// Private folders (PrivateFolders.h)
//   MakePrivateFolders       follows     the kernel's, for levels that exist; never, for those it makes
//                            refuses     anything but a folder in the way (ENOTDIR)
//                            collection  never touches it: folders only
//                            callers     folders of user data and settings: the settings file's (IniFile),
//                                        the workbench's data folder, the folder its copies meet in and
//                                        the update hand-off's folder (UpdateHandoff)
//   OpenPrivateFolder        follows     the kernel's, or never with O_NOFOLLOW
//                            refuses     anything but a folder of the user's that nobody else reaches
//                                        (EACCES)
//                            collection  never touches it: folders only
//                            callers     the folder the copies meet in, the update hand-off's folder
//   IsPrivateFolderOfMine,   judge a stat: a folder of the user's closed to others; one that nobody else
//   IsFolderOnlyMineToWrite              may write. Anybody.
//   AsListed                 text only: what stands there as ls -l shows it, for a refusal. Anybody.
//
// The collection's file and its journal beside the engine (CollectionFile.h)
//   InspectCollectionFile    follows     the kernel's
//                            refuses     (kNoCollection) what its bytes say cannot be a collection: a
//                                        folder, a FIFO, text, zeros, a plain database, a short file
//                            collection  never: opens and closes the file
//                            callers     the open of a collection, before the engine sees the file
//   JournalIsLink            collection  yes: lstat and realpath only
//                            callers     the open of a collection, before the engine sees the file
//   IsShorterThanAPage       follows     the kernel's
//                            collection  yes: a stat only
//                            callers     the encryption check, which must not let the engine write into
//                                        such a file
//   TruncateJournal          follows     never
//                            refuses     anything but a regular file (left alone)
//                            collection  yes: opens the journal, never the collection's file
//                            callers     the password change, before the new file takes the name
#pragma once

#include "store/files/CollectionFile.h"
#include "store/files/PrivateFileWriter.h"
#include "store/files/PrivateFiles.h"
#include "store/files/PrivateFolders.h"
#include "store/files/RegularFiles.h"
#include "store/files/SafePaths.h"
