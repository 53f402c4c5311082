/*
 * Builds, on first call, the list of damaged entry heads that damaged_heads hands out. Each case
 * is either cut from or rewritten on one good empty file entry, or assembled from raw head pieces,
 * so it differs from a good head only in the way its label names.
 */
#include "support/damaged_heads.h"

#include "support/entry_writer.h"

namespace {

std::vector<DamagedHead> make_damaged_heads() {
  const std::string entry = empty_file_entry("b.txt");  // a head of 8 + 1 + 1 + 6 bytes
  // 8-byte length, 1 flag byte, 1 name-length byte and "b.txt" with its NUL.
  const size_t head_size = 16;
  std::string begun = with_entry_length(entry, 0);
  begun.resize(begun.size() - 3);  // a run stopped inside the entry: length 0, the rest short
  // The last three lengths are so large that adding them to an entry's offset wraps a 64-bit sum.
  return {
      {"cut_inside_entry_length", std::string("\x10\0\0", 3)},
      {"entry_length_only", le64(30)},
      {"cut_before_name_length", le64(30) + '\x06'},
      {"name_length_cut_after_one_byte", le64(30) + '\x06' + '\x80'},
      {"name_length_cut_after_two_bytes", le64(30) + '\x06' + "\x80\x80"},
      {"name_length_of_five_bytes_of_0x80", le64(30) + '\x06' + "\x80\x80\x80\x80\x80"},
      {"name_length_of_five_bytes_of_0xFF",
       le64(40) + '\x06' + "\xFF\xFF\xFF\xFF\xFF" + std::string(40, 'x')},
      {"name_length_0", entry_head(40, 0x06, varint_bytes(0), std::string(31, '\0'))},
      {"name_length_261", entry_head(300, 0x02, varint_bytes(261), std::string(261, '\0'))},
      {"name_cut_short", entry_head(30, 0x02, varint_bytes(6), "n.t")},
      {"name_without_its_NUL",
       entry_head(20, 0x06, varint_bytes(5), "abcde") + std::string(5, '\0')},
      {"begun_entry", begun},
      {"entry_length_one_below_the_head", with_entry_length(entry, head_size - 1)},
      {"entry_length_below_flags_and_name_length", with_entry_length(entry, 9)},
      {"entry_length_one_past_the_end", with_entry_length(entry, entry.size() + 1)},
      {"entry_length_far_past_the_end", with_entry_length(entry, 100)},
      {"cut_entry", entry.substr(0, 20)},
      {"entry_length_near_2_64", with_entry_length(entry, ~0ULL - 3)},
      {"entry_length_2_63", with_entry_length(entry, 1ULL << 63)},
      {"entry_length_of_all_ones", with_entry_length(entry, ~0ULL)},
  };
}

}  // namespace

const std::vector<DamagedHead>& damaged_heads() {
  // A function-local static: it is built once and shared by every caller, and C++ makes its first
  // initialization thread-safe.
  static const std::vector<DamagedHead> heads = make_damaged_heads();
  return heads;
}
