# Every third-party library as an imported target, found once for all subsystems.
find_package(PkgConfig REQUIRED)

# SQLCipher only: linking libsqlite3 as well could let the linker pick the plain engine.
pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
add_library(Quivra::sqlcipher INTERFACE IMPORTED)
target_link_libraries(Quivra::sqlcipher INTERFACE PkgConfig::SQLCIPHER)
target_compile_definitions(Quivra::sqlcipher INTERFACE SQLITE_HAS_CODEC)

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

find_package(CURL REQUIRED)
find_package(Threads REQUIRED)

find_path(RAPIDJSON_INCLUDE rapidjson/document.h REQUIRED)
add_library(Quivra::rapidjson INTERFACE IMPORTED)
target_include_directories(Quivra::rapidjson INTERFACE ${RAPIDJSON_INCLUDE})
