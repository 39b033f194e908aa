# kestrow_logfile: reading the game's log, parsing it into log games, and the
# game's players merged from the log and the replay.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
get_filename_component(KESTROW_APP_DIR ${KESTROW_SRC} DIRECTORY)

set(KESTROW_LOGFILE_SOURCES
  ${KESTROW_SRC}/core/logfile.cpp
  ${KESTROW_SRC}/core/player_info.cpp)

add_library(kestrow_logfile STATIC ${KESTROW_LOGFILE_SOURCES})
quorvane_warnings(kestrow_logfile)
target_include_directories(kestrow_logfile PUBLIC ${KESTROW_SRC})
# ICU serves only its header-only UTF-8 macros (unicode/utf8.h): no ICU library
# is linked.
target_include_directories(kestrow_logfile SYSTEM PRIVATE ${ICU_UC_INCLUDE_DIRS})
target_link_libraries(kestrow_logfile PUBLIC kestrow_base tembrook PkgConfig::RE2)

if(QUORVANE_BUILD_TESTS)
  kestrow_add_test(paths_test SOURCES ${KESTROW_TESTS}/paths_test.cpp LIBS kestrow_base)
  kestrow_add_test(fs_test SOURCES ${KESTROW_TESTS}/fs_test.cpp LIBS kestrow_base)
  kestrow_add_test(logfile_test
    SOURCES ${KESTROW_TESTS}/logfile_read_test.cpp ${KESTROW_TESTS}/logfile_parse_test.cpp
    LIBS kestrow_logfile)
  kestrow_add_test(player_info_test SOURCES ${KESTROW_TESTS}/player_info_test.cpp
    LIBS kestrow_logfile)
endif()

if(QUORVANE_BUILD_BENCH)
  add_executable(logfile_bench ${KESTROW_APP_DIR}/bench/logfile_bench.cpp)
  quorvane_warnings(logfile_bench)
  target_link_libraries(logfile_bench PRIVATE kestrow_logfile benchmark::benchmark)
endif()

# libFuzzer target over read + parse; clang only. The log reader's sources are
# compiled into the fuzzer itself so that they carry its coverage hooks.
if(QUORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUORVANE_FUZZ needs clang")
  endif()
  add_executable(logfile_fuzz ${KESTROW_APP_DIR}/fuzz/logfile_fuzz.cpp
                              ${KESTROW_LOGFILE_SOURCES})
  quorvane_warnings(logfile_fuzz)
  target_include_directories(logfile_fuzz PRIVATE ${KESTROW_SRC} ${KESTROW_TESTS})
  target_include_directories(logfile_fuzz SYSTEM PRIVATE ${ICU_UC_INCLUDE_DIRS})
  target_compile_options(logfile_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
                                              -fno-sanitize-recover=undefined)
  target_link_options(logfile_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(logfile_fuzz PRIVATE kestrow_base tembrook PkgConfig::RE2)
endif()
