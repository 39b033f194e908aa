# kestrow_base: the error type, the game-file paths, logging and the file
# system part of the platform layer.
add_library(kestrow_base STATIC
  ${KESTROW_SRC}/core/mod.cpp
  ${KESTROW_SRC}/core/log.cpp
  ${KESTROW_SRC}/core/text.cpp
  ${KESTROW_SRC}/platform/linux_fs.cpp
  ${KESTROW_SRC}/platform/linux_process.cpp)
quorvane_warnings(kestrow_base)
target_include_directories(kestrow_base PUBLIC ${KESTROW_SRC})
target_link_libraries(kestrow_base PUBLIC tembrook spdlog::spdlog)
