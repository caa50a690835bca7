# Combined units: a target's sources compiled a few at a time. Most of the
# cost of one of our files is the headers and the templates it shares with
# its neighbours (the standard library, nlohmann-json, fmt, GoogleTest), so
# a folder's files compiled as one unit cost little more than the largest of
# them; the cold build, made twice (Linux and Windows), is mostly that.
#
# Each folder's files go into units of at most TALVEX_UNITY_BATCH, in name
# order, so a file added to a folder changes that folder's units only. A
# unit includes its files by paths relative to itself, so the compiler (and
# ccache, which hands it paths relative to the clone) sees the same text in a
# clone at another path, and __FILE__ stays relative.
#
# Files of one unit share one translation unit: names of one file's
# anonymous namespace are seen by the files after it. A file whose
# file-local names clash with a neighbour's (two helpers `item`, two
# constants `LOG_TARGET`) is listed in ALONE and compiled on its own. Most
# clashes fail to compile (a redefinition, an ambiguous call), but two
# helpers of one name with different parameters can also resolve silently
# to the other file's: keep such files apart too, and a file that opens a
# namespace with `using namespace` (it would open it for the files after
# it). TALVEX_UNITY=OFF compiles every file on its own.
option(TALVEX_UNITY "Compile each folder's sources in a few combined units" ON)
set(TALVEX_UNITY_BATCH 8 CACHE STRING "The most files of one combined unit")

# talvex_unity(<target> [ALONE <file relative to the project root>...])
function(talvex_unity target)
  if(NOT TALVEX_UNITY)
    return()
  endif()
  cmake_parse_arguments(UNITY "" "" "ALONE" ${ARGN})
  set(alone)
  foreach(file ${UNITY_ALONE})
    list(APPEND alone ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  get_target_property(sources ${target} SOURCES)
  if(NOT sources)
    return()
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(kept)
  set(folders)
  foreach(source ${sources})
    if(IS_ABSOLUTE ${source})
      set(path ${source})
    else()
      set(path ${source_dir}/${source})
    endif()
    cmake_path(NORMAL_PATH path)
    get_source_file_property(generated ${path} GENERATED)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_tree)
    if(NOT path MATCHES "\\.cpp$" OR generated OR NOT in_tree OR path IN_LIST alone)
      list(APPEND kept ${source})
      continue()
    endif()
    get_filename_component(folder ${path} DIRECTORY)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND folders ${key})
    list(APPEND files_${key} ${path})
    set(folder_${key} ${folder})
  endforeach()
  if(NOT folders)
    return()
  endif()
  list(REMOVE_DUPLICATES folders)

  set(unity_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  foreach(key ${folders})
    set(files ${files_${key}})
    list(SORT files)
    list(LENGTH files count)
    if(count EQUAL 1)
      list(APPEND kept ${files})
      continue()
    endif()
    # Units of near-equal size.
    math(EXPR units "(${count} + ${TALVEX_UNITY_BATCH} - 1) / ${TALVEX_UNITY_BATCH}")
    math(EXPR last_unit "${units} - 1")
    foreach(unit RANGE ${last_unit})
      math(EXPR first "${unit} * ${count} / ${units}")
      math(EXPR end "(${unit} + 1) * ${count} / ${units}")
      math(EXPR last "${end} - 1")
      set(content "// Made by cmake/unity.cmake: files of ${folder_${key}}/ for ${target}.\n")
      foreach(index RANGE ${first} ${last})
        list(GET files ${index} file)
        file(RELATIVE_PATH relative ${unity_dir} ${file})
        string(APPEND content "#include \"${relative}\"\n")
      endforeach()
      set(unit_file ${unity_dir}/${key}_${unit}.cpp)
      # Written only when its text changes, so that nothing recompiles.
      file(CONFIGURE OUTPUT ${unit_file} CONTENT "${content}" @ONLY)
      list(APPEND kept ${unit_file})
    endforeach()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# talvex_path_macros(<target> <NAME> <value> [<NAME> <value>...]): names
# for this machine's paths (the fixtures, the built web interface), each a
# macro that names a character array defined in one generated source of the
# target. ccache hashes the command line and the preprocessed text, so a path
# in a -D option, or in a macro that expands to the text, would make every
# unit that has it miss in a clone at another path; this way only that one
# small source does. Values may hold generator expressions.
function(talvex_path_macros target)
  set(header_text "// Made by cmake/unity.cmake: this build's paths for ${target}.\n#pragma once\n")
  set(source_text "// Made by cmake/unity.cmake: this build's paths for ${target}.\n")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    string(TOLOWER ${name} array)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(APPEND header_text "namespace talvex::build_paths { extern const char ${array}[]; }\n"
                              "#define ${name} (::talvex::build_paths::${array})\n")
    string(APPEND source_text "namespace talvex::build_paths { extern const char ${array}[] = \"${value}\"; }\n")
  endwhile()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/paths/${target}_paths)
  file(GENERATE OUTPUT ${base}.hpp CONTENT "${header_text}")
  file(GENERATE OUTPUT ${base}.cpp CONTENT "${source_text}")
  set_source_files_properties(${base}.cpp PROPERTIES GENERATED TRUE)
  target_sources(${target} PRIVATE ${base}.cpp)
  target_compile_options(${target} PRIVATE -include ${base}.hpp)
endfunction()
