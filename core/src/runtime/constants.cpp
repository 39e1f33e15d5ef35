/*
 * Hands out the header's constants through functions; connecting waits 15 seconds, anything else
 * 60.
 */
#include "runtime/constants.h"

namespace tessaly {

std::uint16_t default_port() { return DEFAULT_PORT; }
std::string partial_suffix() { return ".tsy-partial"; }
std::uint32_t timeout_seconds(bool connecting) { return connecting ? ssh::CONNECT : ssh::REQUEST; }

}  // namespace tessaly
