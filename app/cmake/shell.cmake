# The windowed program.
#   quorvane_embed_assets  host tool: compresses the page's build folder into a
#                          table (tools/embed_assets.cpp)
#   kestrow_shell_data     the embedded table, the configuration, the payload
#                          escaping and the page bridge's commands (no GTK)
#   kestrow_shell          the GTK/WebKit shell behind core/window.hpp
#   quorvane               the program
#   quorvane-automation    the same program for tests: accepts --automation
#                          (WebDriver) and reports to a loopback port
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)

set(QUORVANE_E2E_REPORT_PORT 38917 CACHE STRING
    "Loopback port that quorvane-automation sends its league reports to")

# --- the embedded page ------------------------------------------------------
add_executable(quorvane_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
quorvane_warnings(quorvane_embed_assets)
target_link_libraries(quorvane_embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(QUORVANE_DIST_DIR ${CMAKE_SOURCE_DIR}/dist/quorvane)
set(KESTROW_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KESTROW_GEN})

# Runs on every build (after the page's build when there is one); the tool
# itself skips the work while the folder's files are unchanged and rewrites
# its output only when the table changes.
add_custom_target(kestrow_embedded_assets
  COMMAND quorvane_embed_assets assets ${QUORVANE_DIST_DIR}
          ${CMAKE_SOURCE_DIR}/tools/placeholder-index.html ${KESTROW_GEN}/embedded_assets.cpp
  BYPRODUCTS ${KESTROW_GEN}/embedded_assets.cpp
  COMMENT "Embedding the page (${QUORVANE_DIST_DIR})"
  VERBATIM)
add_dependencies(kestrow_embedded_assets quorvane_embed_assets)
if(TARGET quorvane_web)
  add_dependencies(kestrow_embedded_assets quorvane_web)
endif()

add_custom_command(
  OUTPUT ${KESTROW_GEN}/window_icon.cpp
  COMMAND quorvane_embed_assets blob QUORVANE_ICON_32
          ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon-32.rgba ${KESTROW_GEN}/window_icon.cpp
  DEPENDS quorvane_embed_assets ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon-32.rgba
  VERBATIM)

set(KESTROW_UPDATER_LIB kestrow_updater)

add_library(kestrow_shell_data STATIC
  ${KESTROW_SRC}/shell/assets.cpp
  ${KESTROW_SRC}/shell/escape.cpp
  ${KESTROW_SRC}/shell/config.cpp
  ${KESTROW_SRC}/shell/bridge.cpp
  ${KESTROW_GEN}/embedded_assets.cpp
  ${KESTROW_GEN}/window_icon.cpp)
add_dependencies(kestrow_shell_data kestrow_embedded_assets)
quorvane_warnings(kestrow_shell_data)
target_include_directories(kestrow_shell_data PUBLIC ${KESTROW_SRC})
target_compile_definitions(kestrow_shell_data PRIVATE
  "QUORVANE_VERSION_TEXT=\"${PROJECT_VERSION}\""
  "QUORVANE_UPDATER_ENDPOINT_VALUE=\"${QUORVANE_UPDATER_ENDPOINT}\""
  "QUORVANE_UPDATER_PUBLIC_KEY_VALUE=\"${QUORVANE_UPDATER_PUBLIC_KEY}\"")
target_link_libraries(kestrow_shell_data
  PUBLIC kestrow_base ${KESTROW_UPDATER_LIB} Threads::Threads
  PRIVATE PkgConfig::BROTLI CURL::libcurl nlohmann_json::nlohmann_json)

add_library(kestrow_shell STATIC ${KESTROW_SRC}/shell/gtk_app.cpp)
quorvane_warnings(kestrow_shell)
target_link_libraries(kestrow_shell PUBLIC kestrow_shell_data kestrow_base PkgConfig::WEBKIT)

# --- the program ------------------------------------------------------------
# quorvane_program(<name> [AUTOMATION] [REPORT_LIB <lib>])
function(quorvane_program name)
  cmake_parse_arguments(P "AUTOMATION" "REPORT_LIB" "" ${ARGN})
  add_executable(${name} ${KESTROW_SRC}/main.cpp)
  quorvane_warnings(${name})
  target_include_directories(${name} PRIVATE ${KESTROW_SRC})
  # backward-cpp reads source lines and inlined frames through libdw.
  target_compile_definitions(${name} PRIVATE BACKWARD_HAS_DW=1
    QUORVANE_AUTOMATION=$<BOOL:${P_AUTOMATION}>
    QUORVANE_HAVE_WATCHER=$<TARGET_EXISTS:kestrow_watch>)
  target_link_libraries(${name} PRIVATE ${P_REPORT_LIB} kestrow_shell PkgConfig::LIBDW)
  if(TARGET kestrow_watch)
    target_link_libraries(${name} PRIVATE kestrow_watch)
  endif()
endfunction()

quorvane_program(quorvane)
if(COMMAND kestrow_report_url_library)
  kestrow_report_url_library(kestrow_report_url_e2e
    "http://127.0.0.1:${QUORVANE_E2E_REPORT_PORT}/vlq/vlq-report.php")
  quorvane_program(quorvane-automation AUTOMATION REPORT_LIB kestrow_report_url_e2e)
else()
  quorvane_program(quorvane-automation AUTOMATION)
endif()

# --- tests ------------------------------------------------------------------
if(QUORVANE_BUILD_TESTS)
  kestrow_add_test(shell_data_test
    SOURCES
      ${KESTROW_TESTS}/shell_assets_test.cpp
      ${KESTROW_TESTS}/shell_config_test.cpp
      ${KESTROW_TESTS}/shell_escape_test.cpp
      ${KESTROW_TESTS}/shell_bridge_test.cpp
    LIBS kestrow_shell_data kestrow_test_http PkgConfig::BROTLI nlohmann_json::nlohmann_json)
  target_compile_definitions(shell_data_test PRIVATE
    "QUORVANE_BRIDGE_FIXTURES=\"${CMAKE_SOURCE_DIR}/web/src/testing/bridge\""
    "QUORVANE_DIST_DIR=\"${QUORVANE_DIST_DIR}\""
    "QUORVANE_PLACEHOLDER_HTML=\"${CMAKE_SOURCE_DIR}/tools/placeholder-index.html\""
    "QUORVANE_ICON_RGBA=\"${CMAKE_CURRENT_SOURCE_DIR}/icons/icon-32.rgba\""
    "QUORVANE_UPDATER_ENDPOINT_VALUE=\"${QUORVANE_UPDATER_ENDPOINT}\""
    "QUORVANE_UPDATER_PUBLIC_KEY_VALUE=\"${QUORVANE_UPDATER_PUBLIC_KEY}\""
    QUORVANE_HAVE_UPDATER=$<TARGET_EXISTS:kestrow_updater>)

  # The program without a display: it must stop with its fatal message.
  kestrow_add_test(shell_program_test
    SOURCES ${KESTROW_TESTS}/shell_program_test.cpp
    LIBS kestrow_base)
  add_dependencies(shell_program_test quorvane quorvane-automation)
  target_compile_definitions(shell_program_test PRIVATE
    "QUORVANE_EXE=\"$<TARGET_FILE:quorvane>\""
    "QUORVANE_AUTOMATION_EXE=\"$<TARGET_FILE:quorvane-automation>\"")

  # The real window under a virtual X server. The window tests' undefined-
  # behaviour checks leave out a report that WebKit's objects cause (see the
  # file); the other options are those of scripts/test.
  set(QUORVANE_WEBKIT_UBSAN_OPTIONS
      "UBSAN_OPTIONS=suppressions=${KESTROW_TESTS}/webkit.ubsan.supp:print_stacktrace=1:halt_on_error=1")
  find_program(XVFB_RUN xvfb-run)
  add_executable(shell_window_test ${KESTROW_TESTS}/shell_window_test.cpp)
  quorvane_warnings(shell_window_test)
  target_include_directories(shell_window_test PRIVATE ${KESTROW_SRC} ${KESTROW_TESTS})
  target_link_libraries(shell_window_test PRIVATE kestrow_shell nlohmann_json::nlohmann_json
                                                  GTest::gmock GTest::gtest_main)
  if(XVFB_RUN)
    add_test(NAME shell_window_test
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:shell_window_test>)
    set_tests_properties(shell_window_test PROPERTIES LABELS "slow" TIMEOUT 180 RESOURCE_LOCK quorvane_xvfb
      ENVIRONMENT
      "NO_AT_BRIDGE=1;LSAN_OPTIONS=suppressions=${KESTROW_TESTS}/shell_window.lsan.supp:print_suppressions=0;${QUORVANE_WEBKIT_UBSAN_OPTIONS}")
  endif()
endif()

# --- start-up measurements --------------------------------------------------
if(QUORVANE_BUILD_BENCH)
  add_executable(startup_probe ${CMAKE_CURRENT_SOURCE_DIR}/bench/startup_probe.cpp)
  quorvane_warnings(startup_probe)
  target_include_directories(startup_probe PRIVATE ${KESTROW_SRC})
  target_link_libraries(startup_probe PRIVATE kestrow_shell)

  add_executable(shell_assets_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/shell_assets_bench.cpp)
  quorvane_warnings(shell_assets_bench)
  target_include_directories(shell_assets_bench PRIVATE ${KESTROW_SRC})
  target_link_libraries(shell_assets_bench PRIVATE kestrow_shell_data benchmark::benchmark)
endif()
