// The collections every store benchmark works on: one file per size, built once per run and copied
// for each use, so a run at 100 000 records never rebuilds them per iteration.
#pragma once

#include <string>

namespace qvbench {

// The sizes every bulk and list benchmark runs at.
inline constexpr int kSizes[] = {1000, 10000, 100000};

struct SourceCollection {
    std::string path;
    std::string someRecord;  // an unlocked record of about 1 KB
    std::string bigRecord;   // a record with a 100 KB document
    int records = 0;         // including the big one
};

// A private folder for the run, removed when the program ends.
const std::string& Folder();
std::string PathIn(const std::string& name);

// n records with distinct documents of about 1 KB, half of them with a link, one in 50 locked under a
// password of its own, one in 10 favourite, one in 4 tagged, all unsynced; 20 tags, 6 history rows and
// one record with a 100 KB document.
const SourceCollection& Source(int n);

// A fresh copy of the source under another name; its path.
std::string CopyOf(const SourceCollection& source, const std::string& name);
// A new empty collection (removing an earlier file of that name); its path.
std::string EmptyCollection(const std::string& name);

}  // namespace qvbench
