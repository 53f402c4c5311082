// The one failure a reader of archive data reports: the data is damaged. Every engine
// reader returns a ReadResult; the archiver turns DAMAGED into "size error\n" and exit 1.
#pragma once

enum class [[nodiscard]] ReadResult { OK, DAMAGED };

// Propagates damage to the caller: KRU_CHECK(read_varint(v));
#define KRU_CHECK(expr)                                  \
  do {                                                   \
    if ((expr) != ReadResult::OK) return ReadResult::DAMAGED; \
  } while (0)
