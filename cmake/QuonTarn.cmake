# Build helpers shared by every folder of the project.

# The staging tree is a runnable installation:
#   <root>/bin/<arch>/  the program, its modules, libraries and the files next to the executable
#   <root>/DATA/        the default import directory
set(QTARN_ARCH "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(QTARN_STAGE_ROOT "${CMAKE_BINARY_DIR}/stage" CACHE PATH "Root of the staging tree")
set(QTARN_STAGE_BIN "${QTARN_STAGE_ROOT}/bin/${QTARN_ARCH}")
file(MAKE_DIRECTORY "${QTARN_STAGE_BIN}" "${QTARN_STAGE_ROOT}/DATA")

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${QTARN_STAGE_BIN}")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${QTARN_STAGE_BIN}")
# Staged binaries find their libraries next to themselves.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_BUILD_RPATH "$ORIGIN")

set(QTARN_TEST_BIN "${CMAKE_BINARY_DIR}/tests")
set(QTARN_BENCH_BIN "${CMAKE_BINARY_DIR}/benchmarks")
file(MAKE_DIRECTORY "${QTARN_TEST_BIN}" "${QTARN_BENCH_BIN}")

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# In a unity build every source is an included file, so g++ would warn about each test fixture in an
# anonymous namespace as if it stood in a header.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()
if(QTARN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QTARN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # The reference counts' one fence (objectmodel/objectmodel/Reference.hpp) is not seen by
  # ThreadSanitizer; g++ would say so in every source that includes it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()
# A tree of libFuzzer targets (scripts/fuzz): clang instruments every library for coverage.
if(QTARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QTARN_FUZZ needs clang (scripts/fuzz configures clang-14)")
  endif()
  # An undefined behaviour ends the run like a crash, so libFuzzer keeps the input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# qtarn_shared_library(<name> SOURCES ... [PUBLIC_INCLUDE dirs] [LIBS ...])
# One shared library with hidden visibility; its interface is exported with QTARN_API.
function(qtarn_shared_library name)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_INCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  if(A_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  else()
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  target_link_libraries(${name} PUBLIC qtarn_common ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# The array layer (fiberarrays/): headers, which a target gets by linking the INTERFACE target
# `fiberarrays`, and one instantiation source per element type in fiberarrays/src/, which a target
# carries only through qtarn_array_types.
set(QTARN_ARRAY_SOURCE_DIR "${PROJECT_SOURCE_DIR}/fiberarrays/src")
# Element types beyond the layer's own (fiberarrays/ElementTypes.hpp): no ALL takes them, and Scanforge
# neither instantiates nor exports them; a target that stores them names them.
set(QTARN_ARRAY_EXTRA_TYPES Bivector Triangle IndexList)

# qtarn_array_types(<target> [EXPORTED] [ALL] [<type>...])
# Links <target> to `fiberarrays` and gives it the instantiations of the named element types
# (fiberarrays/src/MemArray<type>.cpp); ALL: every element type of the layer, with their descriptors,
# allocators and array references (not the extra types above). The copy is hidden in <target>, whose
# element types register while it loads (a test executable so carries the arrays it makes itself).
# Each source is compiled once, in an object library shared by the targets that carry it, made once
# every folder has named its types.
# EXPORTED: the one copy exported to the code linked with <target> (Scanforge): compiled in <target>
# itself with the public definition QTARN_WITH_SCANFORGE, which makes its users declare the
# instantiations and the text splitting `extern`, so it carries src/StringUtil.cpp too.
function(qtarn_array_types target)
  cmake_parse_arguments(A "EXPORTED" "" "" ${ARGN})
  file(GLOB all_srcs CONFIGURE_DEPENDS "${QTARN_ARRAY_SOURCE_DIR}/*.cpp")
  set(srcs)
  set(found)
  foreach(src IN LISTS all_srcs)
    get_filename_component(stem "${src}" NAME_WE)
    string(REGEX REPLACE "^MemArray" "" type "${stem}")
    if(stem STREQUAL "StringUtil")
      continue()
    elseif(stem MATCHES "^MemArray" AND type IN_LIST A_UNPARSED_ARGUMENTS)
      list(APPEND srcs "${src}")
      list(APPEND found ${type})
    elseif("ALL" IN_LIST A_UNPARSED_ARGUMENTS AND NOT type IN_LIST QTARN_ARRAY_EXTRA_TYPES)
      list(APPEND srcs "${src}")
    endif()
  endforeach()
  foreach(type IN LISTS A_UNPARSED_ARGUMENTS)
    if(NOT type STREQUAL "ALL" AND NOT type IN_LIST found)
      message(FATAL_ERROR "qtarn_array_types(${target}): no fiberarrays/src/MemArray${type}.cpp")
    endif()
  endforeach()
  if(A_EXPORTED)
    target_sources(${target} PRIVATE ${srcs} "${QTARN_ARRAY_SOURCE_DIR}/StringUtil.cpp")
    target_compile_definitions(${target} PUBLIC QTARN_WITH_SCANFORGE)
    target_link_libraries(${target} PUBLIC fiberarrays)
    return()
  endif()
  target_link_libraries(${target} PRIVATE fiberarrays)
  get_property(carriers GLOBAL PROPERTY QTARN_ARRAY_TARGETS)
  if(NOT carriers)
    cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _qtarn_array_copies)
  endif()
  set_property(GLOBAL APPEND PROPERTY QTARN_ARRAY_TARGETS ${target})
  set_property(GLOBAL PROPERTY QTARN_ARRAY_SOURCES_${target} ${srcs})
endfunction()

# The hidden copies are the same object code in every target, so the sources carried by the same
# targets make one object library, linked into each of them.
function(_qtarn_array_copies)
  get_property(carriers GLOBAL PROPERTY QTARN_ARRAY_TARGETS)
  set(all_srcs)
  foreach(target IN LISTS carriers)
    get_property(srcs GLOBAL PROPERTY QTARN_ARRAY_SOURCES_${target})
    foreach(src IN LISTS srcs)
      get_filename_component(stem "${src}" NAME_WE)
      list(APPEND all_srcs "${src}")
      list(APPEND carriers_${stem} ${target})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES all_srcs)
  set(groups)
  foreach(src IN LISTS all_srcs)
    get_filename_component(stem "${src}" NAME_WE)
    string(REPLACE ";" "-" group "${carriers_${stem}}")
    list(APPEND groups "${group}")
    list(APPEND group_${group} "${src}")
  endforeach()
  list(REMOVE_DUPLICATES groups)
  set(index 0)
  foreach(group IN LISTS groups)
    add_library(fiberarrays_copy${index} OBJECT ${group_${group}})
    target_link_libraries(fiberarrays_copy${index} PRIVATE fiberarrays)
    string(REPLACE "-" ";" group_carriers "${group}")
    foreach(target IN LISTS group_carriers)
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:fiberarrays_copy${index}>)
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# qtarn_add_test(<name> SOURCES ... [LIBS ...] [DISPLAY | OWN_DISPLAY] [LABELS ...] [TIMEOUT <s>] [COST <s>])
# A GoogleTest executable beside the code it tests, registered with CTest. Its main takes the user's
# locale for every category (cmake/TestMain.cpp), as a host of the libraries may.
# DISPLAY marks tests that need an X display (scripts/test runs them under Xvfb). OWN_DISPLAY runs
# the test on an Xvfb server of its own (scripts/own-display), for tests that send input through the
# X server, which must reach no other test's window.
# Each of the LABELS also names a target, tests_<label>, that builds the tests of that label and what
# they need, so a race-check tree builds only those (scripts/test: "threads", "openmp").
# COST: the seconds a run takes, for the long tests: ctest starts them first when it has no times of
# its own (a fresh clone), so none starts last and leaves the other cores idle at the end.
function(qtarn_add_test name)
  if(NOT QTARN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "DISPLAY;OWN_DISPLAY" "TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QTARN_TEST_BIN}"
                                           BUILD_RPATH "${QTARN_STAGE_BIN};${QTARN_TEST_BIN}")
  # One main for all, compiled once (cmake/TestMain.cpp).
  if(NOT TARGET qtarn_test_main)
    add_library(qtarn_test_main OBJECT "${PROJECT_SOURCE_DIR}/cmake/TestMain.cpp")
    target_link_libraries(qtarn_test_main PRIVATE GTest::gtest)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest qtarn_test_main ${A_LIBS})
  if(A_OWN_DISPLAY)
    add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/scripts/own-display" $<TARGET_FILE:${name}>
             WORKING_DIRECTORY "${QTARN_TEST_BIN}")
    set(A_DISPLAY ON)
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${QTARN_TEST_BIN}")
  endif()
  set(labels unit ${A_LABELS})
  foreach(label IN LISTS A_LABELS)
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${name})
  endforeach()
  if(A_DISPLAY)
    list(APPEND labels display)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
  # intercept_tls_get_addr=0: ASan's bookkeeping of dynamic TLS guesses a block's range from the 16
  # bytes in front of it when the block starts 16 bytes into a page; with glibc 2.36 those are the
  # heap chunk's header, and the leak check at exit scans a wild address and dies ("Tracer caught
  # signal 11"). It finds no size for any other block: the check reaches the blocks as heap chunks
  # without it (docs/building.md, cmake/leakcheck).
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:check_initialization_order=1:intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1;QTARN_STAGE_BIN=${QTARN_STAGE_BIN};QTARN_TEST_BIN=${QTARN_TEST_BIN}")
endfunction()

# qtarn_add_test_module(<name> SOURCES ... [LIBS ...])
# A module (loaded with dlopen) that tests load and unload; it lies beside the test executables.
# Tests find it through $<TARGET_FILE:<name>>.
function(qtarn_add_test_module name)
  if(NOT QTARN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${QTARN_TEST_BIN}"
                                           BUILD_RPATH "${QTARN_STAGE_BIN};${QTARN_TEST_BIN}")
  target_link_libraries(${name} PRIVATE qtarn_common ${A_LIBS})
endfunction()

# qtarn_add_benchmark(<name> SOURCES ... [LIBS ...])
# Built with everything else, never part of the pass/fail of the tests.
function(qtarn_add_benchmark name)
  if(NOT QTARN_BUILD_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QTARN_BENCH_BIN}"
                                           BUILD_RPATH "${QTARN_STAGE_BIN}")
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LIBS})
  # The test tree builds them so that they cannot rot, but never runs them: their own sources skip
  # the sanitizers' instrumentation, most of what their compiles cost there.
  if(QTARN_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# Staging: later parts fill <root>/bin/<arch>/ with the files that lie next to the executable.
# Programs and modules land there by themselves (the output directories above).
#
# qtarn_stage_files(<file>... [DESTINATION <subdir>])
#   Copies files (sources, or files another rule of the same folder generates, such as lrelease
#   output) into the executable folder, at build time and again whenever they change.
# qtarn_stage_directory(<dir> [DESTINATION <subdir>])
#   Copies a source folder tree (icons/, ...) into the executable folder at build time.
# qtarn_stage_link(<existing path> [NAME <name>])
#   A symbolic link in the executable folder (Qt's plug-in folders, for instance).
function(_qtarn_stage_destination out subdir)
  if(subdir)
    set(${out} "${QTARN_STAGE_BIN}/${subdir}" PARENT_SCOPE)
  else()
    set(${out} "${QTARN_STAGE_BIN}" PARENT_SCOPE)
  endif()
endfunction()

function(_qtarn_stage_target out)
  get_property(count GLOBAL PROPERTY QTARN_STAGE_COUNTER)
  if("${count}" STREQUAL "")
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY QTARN_STAGE_COUNTER "${count}")
  set(${out} "qtarn_stage_${count}" PARENT_SCOPE)
endfunction()

function(qtarn_stage_files)
  cmake_parse_arguments(A "" "DESTINATION" "" ${ARGN})
  _qtarn_stage_destination(dest "${A_DESTINATION}")
  set(outputs)
  foreach(f IN LISTS A_UNPARSED_ARGUMENTS)
    get_filename_component(abs "${f}" ABSOLUTE)
    get_filename_component(fname "${f}" NAME)
    add_custom_command(OUTPUT "${dest}/${fname}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${dest}"
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${abs}" "${dest}/${fname}"
      DEPENDS "${abs}" VERBATIM)
    list(APPEND outputs "${dest}/${fname}")
  endforeach()
  _qtarn_stage_target(target)
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

function(qtarn_stage_directory dir)
  cmake_parse_arguments(A "" "DESTINATION" "" ${ARGN})
  get_filename_component(abs "${dir}" ABSOLUTE)
  get_filename_component(dname "${dir}" NAME)
  _qtarn_stage_destination(dest "${A_DESTINATION}")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${abs}/*")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${dname}.staged")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${abs}" "${dest}/${dname}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${files} VERBATIM)
  _qtarn_stage_target(target)
  add_custom_target(${target} ALL DEPENDS "${stamp}")
endfunction()

function(qtarn_stage_link path)
  cmake_parse_arguments(A "" "NAME" "" ${ARGN})
  if(NOT A_NAME)
    get_filename_component(A_NAME "${path}" NAME)
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "qtarn_stage_link: ${path} does not exist")
  endif()
  file(CREATE_LINK "${path}" "${QTARN_STAGE_BIN}/${A_NAME}" SYMBOLIC)
endfunction()

# qtarn_platform_library(<name> [LIBS ...] [PRIVATE_LIBS ...])
# A stand-in library of the framework: every src/*.cpp of the folder, headers included as
# <Library/Header.hpp> from the folder itself, tests/*.cpp as one test executable <name>Tests
# (with the labels TEST_LABELS, as qtarn_add_test's LABELS).
function(qtarn_platform_library name)
  cmake_parse_arguments(A "DISPLAY" "" "LIBS;PRIVATE_LIBS;TEST_LIBS;TEST_LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(NOT srcs)
    set(srcs "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${srcs}" "// ${name} has no sources of its own yet.\n")
  endif()
  qtarn_shared_library(${name} SOURCES ${srcs} LIBS ${A_LIBS} PRIVATE_LIBS ${A_PRIVATE_LIBS})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(tests)
    if(A_DISPLAY)
      qtarn_add_test(${name}Tests SOURCES ${tests} LIBS ${name} ${A_TEST_LIBS} DISPLAY LABELS ${A_TEST_LABELS})
    else()
      qtarn_add_test(${name}Tests SOURCES ${tests} LIBS ${name} ${A_TEST_LIBS} LABELS ${A_TEST_LABELS})
    endif()
  endif()
endfunction()

# qtarn_add_fuzz_target(<name> SOURCES ... [LIBS ...] SEEDS <dir|file>... [RUNS <count>] [SHARD <count>])
# A fuzz target: its sources define LLVMFuzzerTestOneInput. In a fuzz tree (QTARN_FUZZ, clang) it is
# the libFuzzer executable <name> in fuzzers/, built by the target `fuzzers` and run by scripts/fuzz
# for RUNS executions (10 million unless given), in processes of at most SHARD executions each
# (1 million unless given), several at a time.
# In every other tree it is the test <name>Replay, which runs each seed once (under the tree's
# sanitizers: ASan and UBSan in scripts/test). Crash inputs that libFuzzer finds are kept beside the
# seeds (scripts/fuzz writes them to the first SEEDS folder's sibling "regressions"), so list that
# folder among the SEEDS too.
function(qtarn_add_fuzz_target name)
  cmake_parse_arguments(A "" "RUNS;SHARD" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT A_RUNS)
    set(A_RUNS 10000000)
  endif()
  if(NOT A_SHARD)
    set(A_SHARD 1000000)
  endif()
  set(seeds)
  foreach(s IN LISTS A_SEEDS)
    get_filename_component(abs "${s}" ABSOLUTE)
    list(APPEND seeds "${abs}")
  endforeach()
  if(QTARN_FUZZ)
    add_executable(${name} ${A_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers"
                                             BUILD_RPATH "${QTARN_STAGE_BIN}")
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    add_dependencies(fuzzers ${name})
    # scripts/fuzz reads the seed folders and the counts from here.
    file(WRITE "${CMAKE_BINARY_DIR}/fuzzers/${name}.seeds" "${seeds}")
    file(WRITE "${CMAKE_BINARY_DIR}/fuzzers/${name}.runs" "${A_RUNS}")
    file(WRITE "${CMAKE_BINARY_DIR}/fuzzers/${name}.shard" "${A_SHARD}")
    return()
  endif()
  if(NOT QTARN_BUILD_TESTS)
    return()
  endif()
  add_executable(${name}Replay ${A_SOURCES} "${PROJECT_SOURCE_DIR}/cmake/FuzzReplay.cpp")
  set_target_properties(${name}Replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QTARN_TEST_BIN}"
                                                 BUILD_RPATH "${QTARN_STAGE_BIN};${QTARN_TEST_BIN}")
  target_link_libraries(${name}Replay PRIVATE ${A_LIBS})
  add_test(NAME ${name}Replay COMMAND ${name}Replay ${seeds} WORKING_DIRECTORY "${QTARN_TEST_BIN}")
  # The whole stack of each allocation, so the leak entries that name a function inside a library
  # without frame pointers (libhdf5) match, as in scripts/fuzz; dynamic TLS as in qtarn_add_test.
  set_tests_properties(${name}Replay PROPERTIES LABELS "fuzz" TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0:intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1;QTARN_STAGE_BIN=${QTARN_STAGE_BIN};QTARN_TEST_BIN=${QTARN_TEST_BIN}")
endfunction()
