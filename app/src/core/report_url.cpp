/*
 * Returns the report endpoint fixed at build time by QUORVANE_REPORT_URL_VALUE; the build stops if
 * that macro is not defined.
 */
#include "core/report_url.hpp"

#ifndef QUORVANE_REPORT_URL_VALUE
#error "QUORVANE_REPORT_URL_VALUE must name the report endpoint"
#endif

namespace kestrow::core::game {

std::string_view report_url() { return QUORVANE_REPORT_URL_VALUE; }

}  // namespace kestrow::core::game
