# A fuzz target is a source file defining LLVMFuzzerTestOneInput.
#
#   tervax_fuzz_target(NAME SOURCES ... LIBRARIES ... [CORPUS folder] [WRAP symbol ...])
#
# Every build links the sources with a small driver (tests/support/
# FuzzReplay.cpp) into NAME_replay, and a test of that name replays the
# committed seed corpus through them under the build's sanitizers, no
# libFuzzer needed. A fuzz build (clang, -DTERVAX_FUZZ=ON) also links them
# with libFuzzer into NAME, the program a real fuzzing run starts. WRAP
# sends the calls of the linked objects to each C function named to
# __wrap_<name> (the linker's --wrap), which the target defines.
function(tervax_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "CORPUS" "SOURCES;LIBRARIES;WRAP" ${ARGN})
  set(wraps)
  foreach(symbol ${FUZZ_WRAP})
    list(APPEND wraps "LINKER:--wrap=${symbol}")
  endforeach()
  if(TERVAX_BUILD_TESTS AND FUZZ_CORPUS)
    add_executable(${name}_replay ${FUZZ_SOURCES} ${TERVAX_SOURCE_ROOT}/tests/support/FuzzReplay.cpp)
    target_include_directories(${name}_replay PRIVATE ${TERVAX_SOURCE_ROOT}/tests)
    target_link_libraries(${name}_replay PRIVATE ${FUZZ_LIBRARIES})
    target_link_options(${name}_replay PRIVATE ${wraps})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${FUZZ_CORPUS})
  endif()
  if(TERVAX_FUZZ)
    add_executable(${name} ${FUZZ_SOURCES})
    target_include_directories(${name} PRIVATE ${TERVAX_SOURCE_ROOT}/tests)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${wraps})
    target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
  endif()
endfunction()
