# kestrow_updater: the update check, the signature check, the install and the
# relaunch behind the page's update calls. No GTK: the shell calls it from a
# worker thread.
find_package(nlohmann_json REQUIRED)

add_library(kestrow_updater STATIC
  ${KESTROW_SRC}/shell/updater.cpp
  ${KESTROW_SRC}/shell/updater_semver.cpp
  ${KESTROW_SRC}/shell/updater_date.cpp
  ${KESTROW_SRC}/shell/updater_manifest.cpp
  ${KESTROW_SRC}/shell/updater_minisign.cpp
  ${KESTROW_SRC}/shell/updater_http.cpp
  ${KESTROW_SRC}/shell/updater_linux.cpp)
quorvane_warnings(kestrow_updater)
target_include_directories(kestrow_updater PUBLIC ${KESTROW_SRC})
target_link_libraries(kestrow_updater
  PUBLIC kestrow_base
  PRIVATE CURL::libcurl PkgConfig::SODIUM nlohmann_json::nlohmann_json)

if(QUORVANE_BUILD_TESTS)
  # The probe: a tiny program that updates itself (two versions of it).
  foreach(version 1.0.0 2.0.0)
    string(REGEX MATCH "^[0-9]+" major ${version})
    add_executable(updater_probe_v${major} ${KESTROW_TESTS}/updater_probe/main.cpp)
    quorvane_warnings(updater_probe_v${major})
    target_compile_definitions(updater_probe_v${major} PRIVATE PROBE_VERSION="${version}")
    target_link_libraries(updater_probe_v${major} PRIVATE kestrow_updater)
  endforeach()

  kestrow_add_test(updater_test
    SOURCES
      ${KESTROW_TESTS}/updater_semver_test.cpp
      ${KESTROW_TESTS}/updater_manifest_test.cpp
      ${KESTROW_TESTS}/updater_minisign_test.cpp
      ${KESTROW_TESTS}/updater_check_test.cpp
      ${KESTROW_TESTS}/updater_install_test.cpp
      ${KESTROW_TESTS}/updater_relaunch_test.cpp
    LIBS kestrow_updater PkgConfig::SODIUM)
  add_dependencies(updater_test updater_probe_v1 updater_probe_v2)
  target_compile_definitions(updater_test PRIVATE
    UPDATER_SERVER_SCRIPT="${KESTROW_TESTS}/updater_server.py"
    UPDATER_PROBE_V1="$<TARGET_FILE:updater_probe_v1>"
    UPDATER_PROBE_V2="$<TARGET_FILE:updater_probe_v2>")
endif()
