# Replays of the fuzz targets in the ordinary test build: each target's code
# linked with a plain main() (replay_main.cpp) runs a freshly generated seed
# corpus and the inputs kept in fuzz/regression/<target>/, so
# every crash the fuzzers once found stays fixed. Included from the top
# level when the tests are built; the fuzzing build itself (GRADLOW_FUZZ) has
# the real fuzzers instead.
if(GRADLOW_FUZZ)
  return()
endif()

find_package(Python3 QUIET COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)  # tests/ has said so already
  return()
endif()
set(GRADLOW_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
set(GRADLOW_REPLAY_CORPUS ${PROJECT_BINARY_DIR}/fuzz-corpus)

add_test(NAME fuzz.corpus
         COMMAND ${Python3_EXECUTABLE} ${GRADLOW_FUZZ_DIR}/make_corpus.py
                 --out ${GRADLOW_REPLAY_CORPUS} --gradlow $<TARGET_FILE:gradlow>)
set_tests_properties(fuzz.corpus PROPERTIES FIXTURES_SETUP fuzz_corpus)

foreach(target fuzz_run fuzz_cli fuzz_escape fuzz_rle fuzz_facts)
  add_executable(replay_${target} ${GRADLOW_FUZZ_DIR}/${target}.cpp ${GRADLOW_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(replay_${target} PRIVATE gradlow_driver)
  file(GLOB regression_inputs CONFIGURE_DEPENDS ${GRADLOW_FUZZ_DIR}/regression/${target}/*)
  add_test(NAME fuzz.replay.${target}
           COMMAND replay_${target} ${regression_inputs} ${GRADLOW_REPLAY_CORPUS}/${target})
  set_tests_properties(fuzz.replay.${target} PROPERTIES FIXTURES_REQUIRED fuzz_corpus)
endforeach()
