# kestrow_game: the game record, the replay copy and attachment, the
# new-game JSON, and the league report with its upload.

# The report endpoint lives in a library of its own so that one executable can
# be built against another endpoint (a test binary that reports to a loopback
# port). The default is a static library, linked through kestrow_game's
# interface; kestrow_report_url_library() makes an object library for another
# address. Linked directly into an executable, its object file defines
# report_url() before the default archive is searched, so the default is never
# pulled in and there is no clash.
add_library(kestrow_report_url STATIC ${KESTROW_SRC}/core/report_url.cpp)
quorvane_warnings(kestrow_report_url)
target_include_directories(kestrow_report_url PUBLIC ${KESTROW_SRC})
target_compile_definitions(kestrow_report_url PRIVATE
  "QUORVANE_REPORT_URL_VALUE=\"${QUORVANE_REPORT_URL}\"")

# kestrow_report_url_library(<name> <url>): an object library whose
# report_url() returns <url>. Link it directly into the executable.
function(kestrow_report_url_library name url)
  add_library(${name} OBJECT ${KESTROW_SRC}/core/report_url.cpp)
  quorvane_warnings(${name})
  target_include_directories(${name} PUBLIC ${KESTROW_SRC})
  target_compile_definitions(${name} PRIVATE "QUORVANE_REPORT_URL_VALUE=\"${url}\"")
endfunction()

find_package(OpenSSL REQUIRED)
add_library(kestrow_game STATIC
  ${KESTROW_SRC}/core/game.cpp
  ${KESTROW_SRC}/core/game_report.cpp
  ${KESTROW_SRC}/core/game_upload.cpp)
quorvane_warnings(kestrow_game)
target_include_directories(kestrow_game PUBLIC ${KESTROW_SRC})
# ICU serves only its header-only UTF-8 macros (unicode/utf8.h), as in kestrow_logfile.
target_include_directories(kestrow_game SYSTEM PRIVATE ${ICU_UC_INCLUDE_DIRS})
target_link_libraries(kestrow_game
  PUBLIC kestrow_logfile kestrow_base tembrook
  PRIVATE CURL::libcurl OpenSSL::Crypto
  INTERFACE kestrow_report_url)

if(QUORVANE_BUILD_TESTS)
  # Loopback HTTP server for tests (also used by the watcher and updater tests).
  add_library(kestrow_test_http STATIC ${KESTROW_TESTS}/support/http_server.cpp)
  quorvane_warnings(kestrow_test_http)
  target_include_directories(kestrow_test_http PUBLIC ${KESTROW_TESTS} ${KESTROW_SRC})
  find_package(Threads REQUIRED)
  target_link_libraries(kestrow_test_http PUBLIC Threads::Threads)

  kestrow_add_test(game_record_test
    SOURCES ${KESTROW_TESTS}/game_record_test.cpp
    LIBS kestrow_game)
  kestrow_add_test(game_json_test
    SOURCES ${KESTROW_TESTS}/game_json_test.cpp
    LIBS kestrow_game)

  # The upload tests use their own endpoint for upload_report(): a loopback
  # port on which nothing listens.
  kestrow_report_url_library(kestrow_report_url_refused "http://127.0.0.1:1/vlq/vlq-report.php")
  kestrow_add_test(game_upload_test
    SOURCES ${KESTROW_TESTS}/game_upload_test.cpp
    LIBS kestrow_report_url_refused kestrow_game kestrow_test_http CURL::libcurl)
endif()

if(QUORVANE_BUILD_BENCH)
  add_executable(game_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/game_bench.cpp)
  quorvane_warnings(game_bench)
  target_include_directories(game_bench PRIVATE ${KESTROW_SRC} ${KESTROW_TESTS})
  target_link_libraries(game_bench PRIVATE kestrow_game kestrow_test_http benchmark::benchmark)
endif()
