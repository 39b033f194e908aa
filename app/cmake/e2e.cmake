# The real window end to end: quorvane-automation under a virtual X server,
# driven through WebKitGTK's WebDriver (tests/e2e/window_e2e.py).
#   e2e_make_game_files  writes a match's replay and log under a Documents folder
#   window_e2e           the test (labels slow;window)
if(NOT QUORVANE_BUILD_TESTS OR NOT TARGET tembrook_testing OR NOT TARGET quorvane-automation)
  return()
endif()

find_package(Python3 COMPONENTS Interpreter)
find_program(XVFB_RUN xvfb-run)
find_program(WEBKIT_WEBDRIVER WebKitWebDriver PATHS /usr/bin /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1)

add_executable(e2e_make_game_files ${KESTROW_TESTS}/e2e/make_game_files.cpp)
quorvane_warnings(e2e_make_game_files)
target_include_directories(e2e_make_game_files PRIVATE ${KESTROW_TESTS})
target_link_libraries(e2e_make_game_files PRIVATE tembrook_testing nlohmann_json::nlohmann_json)

if(Python3_Interpreter_FOUND AND XVFB_RUN AND WEBKIT_WEBDRIVER)
  add_test(NAME window_e2e
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1920x1080x24"
            ${Python3_EXECUTABLE} ${KESTROW_TESTS}/e2e/window_e2e.py
            --program $<TARGET_FILE:quorvane-automation>
            --make-files $<TARGET_FILE:e2e_make_game_files>
            --driver ${WEBKIT_WEBDRIVER}
            --report-port ${QUORVANE_E2E_REPORT_PORT}
            --screenshot ${CMAKE_BINARY_DIR}/artifacts/window_e2e.png
            --screenshot-3v3 ${CMAKE_BINARY_DIR}/artifacts/window_e2e_3v3.png
            --layout-check ${PROJECT_SOURCE_DIR}/web/e2e/layout-check.mjs
            --page-fixtures ${PROJECT_SOURCE_DIR}/web/e2e/fixtures)
  # The report port is fixed in quorvane-automation: one run at a time.
  set_tests_properties(window_e2e PROPERTIES LABELS "slow;window" TIMEOUT 240
    RESOURCE_LOCK "quorvane_e2e_report_port;quorvane_xvfb"
    ENVIRONMENT "NO_AT_BRIDGE=1;${QUORVANE_WEBKIT_UBSAN_OPTIONS}")
else()
  message(STATUS "window_e2e: needs python3, xvfb-run and WebKitWebDriver; not added")
endif()
