# The libraries of the Windows build. Debian ships no mingw build of them, so:
# - nlohmann-json and fmt are header-only, through a folder of links to the
#   Debian headers (fmt with FMT_HEADER_ONLY);
# - ICU: Wine has no icu.dll, so the few ICU C functions the code calls come
#   from platform/windows/icu, whose tables are generated at configure time
#   from this machine's ICU (the same answers on both builds); the ICU headers
#   are Debian's, through the same folder of links;
# - Brotli's decoder builds from Debian's source package, which scripts/setup
#   fetches into build-deps/brotli;
# - GoogleTest builds from the Debian sources in /usr/src/googletest.
set(TALVEX_DEPS_INCLUDE ${CMAKE_BINARY_DIR}/deps-include)
file(MAKE_DIRECTORY ${TALVEX_DEPS_INCLUDE})
foreach(dir nlohmann fmt unicode)
  file(CREATE_LINK /usr/include/${dir} ${TALVEX_DEPS_INCLUDE}/${dir} SYMBOLIC)
endforeach()

add_library(talvex_deps_headers INTERFACE)
target_include_directories(talvex_deps_headers SYSTEM INTERFACE ${TALVEX_DEPS_INCLUDE})

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_link_libraries(nlohmann_json::nlohmann_json INTERFACE talvex_deps_headers)

add_library(fmt::fmt INTERFACE IMPORTED)
target_link_libraries(fmt::fmt INTERFACE talvex_deps_headers)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

find_package(Threads REQUIRED)

# ICU's plain function names (as Windows' own icu.dll exports them), not the
# versioned ones of a Linux build.
include(${CMAKE_SOURCE_DIR}/src/platform/windows/icu/icu.cmake)
add_library(ICU::uc ALIAS talvex_icu)

set(TALVEX_BROTLI_DIR ${CMAKE_SOURCE_DIR}/build-deps/brotli/c)
if(NOT EXISTS ${TALVEX_BROTLI_DIR}/dec/decode.c)
  message(FATAL_ERROR "Brotli's sources are missing from ${TALVEX_BROTLI_DIR}: run scripts/setup")
endif()
enable_language(C)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
file(GLOB brotli_sources ${TALVEX_BROTLI_DIR}/common/*.c ${TALVEX_BROTLI_DIR}/dec/*.c)
add_library(talvex_brotlidec STATIC ${brotli_sources})
target_include_directories(talvex_brotlidec SYSTEM PUBLIC ${TALVEX_BROTLI_DIR}/include)
# Not our code: its warnings are not ours to mend.
target_compile_options(talvex_brotlidec PRIVATE -w)
add_library(PkgConfig::BROTLI ALIAS talvex_brotlidec)

if(TALVEX_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(name gtest gtest_main gmock)
    if(NOT TARGET GTest::${name})
      add_library(GTest::${name} ALIAS ${name})
    endif()
  endforeach()
endif()
