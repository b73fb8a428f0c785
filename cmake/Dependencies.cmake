# Every third-party library as an imported target, found once for all subsystems.
find_package(PkgConfig REQUIRED)

find_package(Threads REQUIRED)

# SQLCipher 3.x or 4.x, and SQLCipher only: linking libsqlite3 as well could let the linker pick the
# plain engine. The system library by default; an amalgamation of SQLCipher's sources when named.
set(QUIVRA_SQLCIPHER_AMALGAMATION "" CACHE PATH
    "Folder holding SQLCipher's sqlite3.c and sqlite3.h to build the store on, instead of the system library")
add_library(Quivra::sqlcipher INTERFACE IMPORTED)
if(QUIVRA_SQLCIPHER_AMALGAMATION)
  set(sqlcipher_dir ${QUIVRA_SQLCIPHER_AMALGAMATION})
  if(NOT EXISTS ${sqlcipher_dir}/sqlite3.c OR NOT EXISTS ${sqlcipher_dir}/sqlite3.h)
    message(FATAL_ERROR "QUIVRA_SQLCIPHER_AMALGAMATION: ${sqlcipher_dir} holds no sqlite3.c and sqlite3.h")
  endif()
  file(STRINGS ${sqlcipher_dir}/sqlite3.c sqlcipher_version_line REGEX "^#define CIPHER_VERSION_NUMBER " LIMIT_COUNT 1)
  string(REGEX MATCH "[0-9][0-9.]*" QUIVRA_SQLCIPHER_VERSION "${sqlcipher_version_line}")
  if(NOT QUIVRA_SQLCIPHER_VERSION)
    message(FATAL_ERROR "QUIVRA_SQLCIPHER_AMALGAMATION: ${sqlcipher_dir}/sqlite3.c is no SQLCipher amalgamation "
                        "(it names no CIPHER_VERSION_NUMBER); plain SQLite would write collections unencrypted")
  endif()
  set(sqlcipher_origin "amalgamation in ${sqlcipher_dir}")
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  add_library(quivra_sqlcipher STATIC ${sqlcipher_dir}/sqlite3.c)
  # The engine's own code, built as SQLCipher asks: the page codec with OpenSSL's libcrypto, temporary
  # tables in memory only (never a plain temporary file), and the options of Debian's build.
  target_compile_definitions(quivra_sqlcipher
    PUBLIC SQLITE_HAS_CODEC
    PRIVATE SQLCIPHER_CRYPTO_OPENSSL SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1 SQLITE_SECURE_DELETE
            SQLITE_OMIT_LOOKASIDE SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_UNLOCK_NOTIFY NDEBUG)
  target_include_directories(quivra_sqlcipher PUBLIC ${sqlcipher_dir})
  target_compile_options(quivra_sqlcipher PRIVATE -w)
  target_link_libraries(quivra_sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
  target_link_libraries(Quivra::sqlcipher INTERFACE quivra_sqlcipher)
else()
  pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
  target_link_libraries(Quivra::sqlcipher INTERFACE PkgConfig::SQLCIPHER)
  target_compile_definitions(Quivra::sqlcipher INTERFACE SQLITE_HAS_CODEC)
  # The library's package version is not always SQLCipher's own: ask the engine.
  try_run(sqlcipher_version_run sqlcipher_version_built ${CMAKE_BINARY_DIR}/sqlcipher-version
    ${CMAKE_CURRENT_LIST_DIR}/SqlcipherVersion.c
    COMPILE_DEFINITIONS -DSQLITE_HAS_CODEC
    LINK_LIBRARIES PkgConfig::SQLCIPHER
    COMPILE_OUTPUT_VARIABLE sqlcipher_version_log
    RUN_OUTPUT_VARIABLE sqlcipher_version_answer)
  if(NOT sqlcipher_version_built)
    message(FATAL_ERROR "Cannot build against the system SQLCipher:\n${sqlcipher_version_log}")
  endif()
  string(REGEX MATCH "^[0-9][0-9.]*" QUIVRA_SQLCIPHER_VERSION "${sqlcipher_version_answer}")
  set(sqlcipher_origin "system library")
endif()
# The store writes the page-cipher settings of its collections explicitly; they are known for these.
if(NOT QUIVRA_SQLCIPHER_VERSION MATCHES "^[34]\\.")
  message(FATAL_ERROR "SQLCipher '${QUIVRA_SQLCIPHER_VERSION}' (${sqlcipher_origin}) is not supported: "
                      "the store needs SQLCipher 3.x or 4.x")
endif()
message(STATUS "SQLCipher ${QUIVRA_SQLCIPHER_VERSION} (${sqlcipher_origin})")

find_library(MBEDCRYPTO_LIB mbedcrypto REQUIRED)
find_path(MBEDTLS_INCLUDE mbedtls/aes.h REQUIRED)
add_library(Quivra::mbedcrypto INTERFACE IMPORTED)
target_link_libraries(Quivra::mbedcrypto INTERFACE ${MBEDCRYPTO_LIB})
target_include_directories(Quivra::mbedcrypto INTERFACE ${MBEDTLS_INCLUDE})

find_package(zstd CONFIG REQUIRED)
add_library(Quivra::zstd INTERFACE IMPORTED)
if(TARGET zstd::libzstd_shared)
  target_link_libraries(Quivra::zstd INTERFACE zstd::libzstd_shared)
else()
  target_link_libraries(Quivra::zstd INTERFACE zstd::libzstd_static)
endif()

find_library(MD4C_HTML_LIB md4c-html REQUIRED)
find_library(MD4C_LIB md4c REQUIRED)
find_path(MD4C_INCLUDE md4c-html.h REQUIRED)
add_library(Quivra::md4c INTERFACE IMPORTED)
target_link_libraries(Quivra::md4c INTERFACE ${MD4C_HTML_LIB} ${MD4C_LIB})
target_include_directories(Quivra::md4c INTERFACE ${MD4C_INCLUDE})

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
add_library(Quivra::pcre2 INTERFACE IMPORTED)
target_link_libraries(Quivra::pcre2 INTERFACE PkgConfig::PCRE2)

# 7.87: the client sets CURLOPT_PROTOCOLS_STR (7.85), CURLOPT_PREREQFUNCTION (7.80) and CURLOPT_QUICK_EXIT
# (7.87) without fallbacks.
find_package(CURL 7.87 REQUIRED)

find_path(RAPIDJSON_INCLUDE rapidjson/document.h REQUIRED)
add_library(Quivra::rapidjson INTERFACE IMPORTED)
target_include_directories(Quivra::rapidjson INTERFACE ${RAPIDJSON_INCLUDE})
