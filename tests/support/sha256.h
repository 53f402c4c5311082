// SHA-256 of a byte string, as lowercase hex: the fingerprint the golden-archive test compares.
#pragma once

#include <string>

std::string sha256_hex(const std::string& bytes);
