# The match watcher.
#   kestrow_debounce: the channel, the debouncer and the directory watch of
#                     the platform layer (needs only kestrow_base).
#   kestrow_watch:    watch_replay_file and the game cycle.
find_package(Threads REQUIRED)

add_library(kestrow_debounce STATIC
  ${KESTROW_SRC}/core/debouncer.cpp
  ${KESTROW_SRC}/platform/linux_watch.cpp)
quorvane_warnings(kestrow_debounce)
target_link_libraries(kestrow_debounce PUBLIC kestrow_base Threads::Threads)

if(TARGET kestrow_game)
  add_library(kestrow_watch STATIC ${KESTROW_SRC}/core/watcher.cpp)
  quorvane_warnings(kestrow_watch)
  target_link_libraries(kestrow_watch PUBLIC kestrow_debounce kestrow_game)
endif()

if(QUORVANE_BUILD_TESTS)
  kestrow_add_test(watch_debounce_test
    SOURCES ${KESTROW_TESTS}/watch_debounce_test.cpp ${KESTROW_TESTS}/watch_dirwatch_test.cpp
    LIBS kestrow_debounce)

  if(TARGET kestrow_watch AND TARGET kestrow_test_http AND TARGET tembrook_testing)
    find_package(nlohmann_json REQUIRED)
    kestrow_add_test(watch_cycle_test
      SOURCES ${KESTROW_TESTS}/watch_cycle_test.cpp
      LIBS kestrow_watch kestrow_test_http tembrook_testing nlohmann_json::nlohmann_json
           PkgConfig::SODIUM)
    # Real-time runs of the whole watcher: one process, one Documents folder.
    add_executable(watch_e2e_test ${KESTROW_TESTS}/watch_e2e_test.cpp)
    quorvane_warnings(watch_e2e_test)
    target_link_libraries(watch_e2e_test PRIVATE kestrow_watch kestrow_test_http tembrook_testing
                                                 nlohmann_json::nlohmann_json GTest::gmock
                                                 GTest::gtest)
    target_include_directories(watch_e2e_test PRIVATE ${KESTROW_SRC} ${KESTROW_TESTS})
    gtest_discover_tests(watch_e2e_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "slow")
  endif()
endif()

if(QUORVANE_BUILD_BENCH AND TARGET kestrow_watch AND TARGET kestrow_test_http
   AND TARGET tembrook_testing)
  # The window's escaping of the payload into its dispatch script is built in
  # from its own source: it needs nothing of the shell (no GTK), and the
  # shell's libraries exist only when the shell is built.
  add_executable(cycle_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/cycle_bench.cpp
                             ${KESTROW_SRC}/shell/escape.cpp)
  quorvane_warnings(cycle_bench)
  target_link_libraries(cycle_bench PRIVATE kestrow_watch kestrow_test_http tembrook_testing
                                            benchmark::benchmark)
  target_include_directories(cycle_bench PRIVATE ${KESTROW_SRC} ${KESTROW_TESTS})
endif()
