# The libraries of the Windows build. Debian ships no mingw build of them, so:
# - nlohmann-json and fmt are header-only, through a folder of links to the
#   Debian headers (fmt with FMT_HEADER_ONLY);
# - ICU: Wine has no icu.dll, so the few ICU C functions the code calls come
#   from platform/windows/icu, whose tables are generated at configure time
#   from this machine's ICU (the same answers on both builds); the ICU headers
#   are Debian's, through the same folder of links;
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
