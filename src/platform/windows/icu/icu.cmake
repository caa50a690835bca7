# The ICU functions of the Windows build (see icu_subset.cpp), with their
# tables generated at configure time by a program built for this machine
# against its own ICU.
set(TALVEX_ICU_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TALVEX_ICU_GEN ${CMAKE_BINARY_DIR}/icu-gen)
file(MAKE_DIRECTORY ${TALVEX_ICU_GEN})
find_program(TALVEX_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(TALVEX_ICU_TABLES ${TALVEX_ICU_GEN}/icu_tables.inc)
if(NOT EXISTS ${TALVEX_ICU_TABLES} OR ${TALVEX_ICU_DIR}/icu_tables_gen.cpp IS_NEWER_THAN ${TALVEX_ICU_TABLES})
  execute_process(
    COMMAND ${TALVEX_HOST_CXX} -std=c++20 -O1 ${TALVEX_ICU_DIR}/icu_tables_gen.cpp -licuuc
            -o ${TALVEX_ICU_GEN}/icu_tables_gen
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "the ICU table generator did not build (libicu-dev is needed)")
  endif()
  execute_process(COMMAND ${TALVEX_ICU_GEN}/icu_tables_gen ${TALVEX_ICU_TABLES}.part
                  RESULT_VARIABLE generated)
  if(NOT generated EQUAL 0)
    message(FATAL_ERROR "the ICU table generator failed")
  endif()
  file(RENAME ${TALVEX_ICU_TABLES}.part ${TALVEX_ICU_TABLES})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALVEX_ICU_DIR}/icu_tables_gen.cpp)

add_library(talvex_icu STATIC ${TALVEX_ICU_DIR}/icu_subset.cpp)
target_include_directories(talvex_icu PRIVATE ${TALVEX_ICU_GEN})
target_compile_definitions(talvex_icu PUBLIC U_DISABLE_RENAMING=1 U_STATIC_IMPLEMENTATION)
target_link_libraries(talvex_icu PUBLIC talvex_deps_headers)
