# Helpers shared by every CMakeLists of the tree.

# Whether a static PIE with packed relative relocations runs here: the
# linker must make them and the C library's start apply them.
include(CheckCXXSourceRuns)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-z,pack-relative-relocs)
check_cxx_source_runs("
const char* volatile names[] = {\"a\", \"b\"};
int main() { return names[1][0] == 'b' ? 0 : 1; }" ZORBEL_PACKED_RELOCATIONS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

# The code that start-up and the usual work run, laid out ahead of the
# rest in the order they first run it (a script bench/order-code makes
# from traced runs): a start then maps a few stretches of the program's
# file instead of pieces of all of it, and the caches hold fewer lines of
# it: 5 to 8% of a start. A linker that does not take the script links
# without it. valgrind finds no line numbers in a program laid out so (it
# looks for them in .text alone): ZORBEL_HOT_CODE=OFF for a valgrind
# session.
set(ZORBEL_HOT_CODE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/hot-code.ld)
set(ZORBEL_USE_HOT_CODE OFF)
if(ZORBEL_HOT_CODE AND EXISTS ${ZORBEL_HOT_CODE_SCRIPT})
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-T,${ZORBEL_HOT_CODE_SCRIPT})
  check_cxx_source_runs("int main() { return 0; }" ZORBEL_HOT_CODE_LINKS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  set(ZORBEL_USE_HOT_CODE ${ZORBEL_HOT_CODE_LINKS})
endif()

# zorbel_program(<target> <dos-name> <output-dir> sources...)
# A program of the hosted PC: a host executable named like the DOS file it
# stands for (ls.exe, command.com), linked with the machine and its main().
function(zorbel_program target dos_name out_dir)
  add_executable(${target} ${ARGN})
  get_filename_component(stem ${dos_name} NAME_WE)
  get_filename_component(ext ${dos_name} EXT)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${stem} SUFFIX ${ext}
    RUNTIME_OUTPUT_DIRECTORY ${out_dir})
  target_link_libraries(${target} PRIVATE machine_main machine)
  # Linked statically: a program of the system is started for every
  # condition and utility run, and loading shared libraries would be most
  # of its start-up time and of its resident memory. As a static PIE, the
  # unwinder finds frames through the binary search table of the program
  # header instead of sorting every frame of the program at the first
  # exception. The sanitizers and the fuzzer need their shared run times.
  # A static program that is not position-independent would need no
  # relocation at all, but its C run time registers the frames of the
  # whole program, and the first exception then sorts every one of them
  # (millions of instructions, against thousands for the relocation).
  # Packed relative relocations make the table a bitmap, a fortieth of
  # its size, that the start walks in fewer instructions. The code and the
  # constants share one mapping (not three, as the linker makes them by
  # default): a start maps and faults in fewer pieces, about 7% of a
  # start measured among the peers' runs, for constants that could be run
  # as code by a program that already runs foreign code. The hot code
  # goes first (above).
  if(ZORBEL_STATIC_PROGRAMS AND NOT ZORBEL_SANITIZE AND NOT ZORBEL_FUZZ)
    target_link_options(${target} PRIVATE -static-pie LINKER:--gc-sections LINKER:-z,noseparate-code)
    if(ZORBEL_PACKED_RELOCATIONS)
      target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
    endif()
    if(ZORBEL_USE_HOT_CODE)
      target_link_options(${target} PRIVATE LINKER:-T,${ZORBEL_HOT_CODE_SCRIPT})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZORBEL_HOT_CODE_SCRIPT})
    endif()
  endif()
  if(ZORBEL_LINK_MAPS)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/maps)
    target_link_options(${target} PRIVATE LINKER:-Map=${CMAKE_BINARY_DIR}/maps/${dos_name}.map)
  endif()
  # A program of the diskette or of the system drive belongs to every
  # installation, at the same place below share/zorbel.
  file(RELATIVE_PATH place ${CMAKE_BINARY_DIR} ${out_dir})
  if(place MATCHES "^(delivery|system)(/|$)")
    install(TARGETS ${target} RUNTIME DESTINATION ${ZORBEL_INSTALL_SHARE_DIR}/${place})
    set_property(GLOBAL APPEND PROPERTY ZORBEL_INSTALLED_PROGRAMS ${target})
  endif()
endfunction()

# zorbel_unit_test(<target> sources... [LIBS libs...])
# A GoogleTest binary beside the code it tests; nothing without ZORBEL_TESTS.
function(zorbel_unit_test target)
  if(NOT ZORBEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${target} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ZORBEL_TEST_BUILD=${CMAKE_BINARY_DIR}")
endfunction()

# zorbel_sources(<var> <dir>...): the .cpp files of the directories that
# belong to a library: not the unit tests (*_test.cpp), test support
# (test_*.cpp), fuzz targets (*_fuzz.cpp) and program entries (main.cpp).
function(zorbel_sources var)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "(_test|_fuzz)\\.cpp$|/main\\.cpp$|/test_[^/]*\\.cpp$")
    list(APPEND result ${found})
  endforeach()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# zorbel_tests(<var> <dir>...): the unit tests of the directories.
function(zorbel_tests var)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    list(APPEND result ${found})
  endforeach()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# zorbel_fuzz_target(<name> <source> <corpus-dir> LIBS libs...)
# A fuzz target (LLVMFuzzerTestOneInput). With clang and ZORBEL_FUZZ it is a
# libFuzzer binary; otherwise it links the standalone driver, and a short
# run over its seed corpus joins the normal tests (so it is built only with
# ZORBEL_TESTS or ZORBEL_FUZZ).
function(zorbel_fuzz_target name source corpus)
  if(NOT ZORBEL_TESTS AND NOT ZORBEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  if(ZORBEL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(run_args -runs=3000 ${corpus})
  else()
    add_executable(${name} ${source} ${PROJECT_SOURCE_DIR}/fuzz/driver.cpp)
    set(run_args ${corpus} 3000)
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_test(NAME fuzz_${name} COMMAND ${name} ${run_args})
  set_tests_properties(fuzz_${name} PROPERTIES
    ENVIRONMENT "ZORBEL_TEST_BUILD=${CMAKE_BINARY_DIR}")
endfunction()
