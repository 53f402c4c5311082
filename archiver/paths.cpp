// Path helpers over fixed buffers. Every copy into a buffer is bounded by the buffer's size;
// inputs within PATH_BUF - 1 characters always fit, so the bound never cuts a valid path.
#include "archiver/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

char g_dir_buf[PATH_SCRATCH];
char g_name_buf[PATH_SCRATCH];

namespace {

// Copies len bytes of src (which may lie inside out) into out as a NUL-terminated text,
// never more than PATH_SCRATCH - 1.
char* set_scratch(char* out, const char* src, size_t len) {
  if (len > PATH_SCRATCH - 1) len = PATH_SCRATCH - 1;
  memmove(out, src, len);
  out[len] = '\0';
  return out;
}

// Position just after the last separator of text[0, len), 0 when there is none.
size_t after_last_separator(const char* text, size_t len) {
  size_t pos = len;
  while (pos > 0 && !is_path_separator(text[pos - 1])) pos--;
  return pos;
}

[[noreturn]] void fail_too_long(const char* head, const char* sep, const char* tail) {
  printf("Path too long (more than %d characters): %s%s%s\n", PATH_BUF - 1, head, sep, tail);
  exit(1);
}

}  // namespace

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

void normalize_path(char* path) {
  // The result is never longer than the input, so it is written over the input as it is read.
  size_t out = 0;
  for (size_t in = 0; path[in] != '\0'; in++) {
    char c = path[in];
    if (!is_path_separator(c)) {
      path[out++] = c;
    } else if (!is_path_separator(path[in + 1])) {
      path[out++] = '\\';
    }
  }
  path[out] = '\0';
}

char* dir_part(const char* path) {
  return set_scratch(g_dir_buf, path, after_last_separator(path, strlen(path)));
}

char* file_name_part(const char* path) {
  size_t len = strlen(path);
  size_t start = after_last_separator(path, len);
  return set_scratch(g_name_buf, path + start, len - start);
}

char* relative_dir_part(const char* path) {
  size_t len = strlen(path);
  if (len == 0 || is_path_separator(path[len - 1])) return set_scratch(g_dir_buf, "", 0);
  size_t end = after_last_separator(path, len);
  size_t skip = plat_path_is_rooted(path) ? static_cast<size_t>(plat_root_prefix_len()) : 0;
  if (end <= skip) return set_scratch(g_dir_buf, "", 0);
  return set_scratch(g_dir_buf, path + skip, end - skip);
}

char* last_component(const char* path) {
  size_t len = strlen(path);
  if (len > 0 && plat_is_final_separator(path[len - 1])) {
    len--;
    // A doubled final separator: the whole run is ignored, so C:\a\\ still gives a.
    while (len > 0 && plat_is_final_separator(path[len - 1])) len--;
  }
  size_t start = after_last_separator(path, len);
  return set_scratch(g_name_buf, path + start, len - start);
}

bool has_wildcard(const char* text) {
  for (; *text; text++) {
    if (*text == '*' || *text == '.') return true;
  }
  return false;
}

void lowercase_ascii(char* text) {
  for (; *text; text++) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text + 32);
  }
}

namespace {

// Whether make_directories(path) asks for the directory path[0, i): at a separator that has a
// character before it, and at the path's end unless the path ends in a separator (which only
// closes the directory asked for at it). Where the system has drives, a separator right after
// a drive's colon stands at the drive's root, where there is nothing to create; without drives
// a component ending in ':' is a directory like any other.
bool asks_for(const char* path, size_t len, size_t i, bool drives) {
  if (i == len) return len > 0 && !is_path_separator(path[len - 1]);
  return i > 0 && is_path_separator(path[i]) && !(drives && path[i - 1] == ':');
}

}  // namespace

void make_directories(const char* path) { make_directories_after(path, ""); }

void make_directories_after(const char* path, const char* previous) {
  const size_t len = strlen(path);
  if (len == 0 || len > PATH_BUF - 1) return;
  size_t previous_len = strlen(previous);
  if (previous_len > PATH_BUF - 1) previous_len = 0;  // that call asked for nothing
  size_t same = 0;  // characters that both paths begin with
  while (same < len && same < previous_len && path[same] == previous[same]) same++;
  const bool drives = plat_has_drives();
  // Whether the earlier call asked for path[0, i): the paths share those characters and it
  // asked for its own first i of them, or they are all of it (a final separator of its only
  // closed the directory before it).
  auto asked_before = [&](size_t i) {
    return i <= same && previous_len > 0 &&
           (i == previous_len || asks_for(previous, previous_len, i, drives));
  };
  char prefix[PATH_BUF];
  for (size_t i = 0; i <= len; i++) {
    if (!asks_for(path, len, i, drives) || asked_before(i)) continue;
    memcpy(prefix, path, i);
    prefix[i] = '\0';
    plat_make_directory(prefix);
  }
}

void fail_path_too_long(const char* path) { fail_too_long(path, "", ""); }

bool join_path(char* out, size_t out_size, const char* dir, const char* name, size_t max_chars) {
  const size_t dir_len = strlen(dir);
  const size_t name_len = strlen(name);
  const size_t total = dir_len + 1 + name_len;
  if (out_size == 0) return false;
  if (total > max_chars || total >= out_size) {
    out[0] = '\0';
    return false;
  }
  memmove(out, dir, dir_len);
  out[dir_len] = '\\';
  memmove(out + dir_len + 1, name, name_len);
  out[total] = '\0';
  return true;
}

void join_path_or_die(char* out, const char* dir, const char* name) {
  // Joined apart from out, so that dir is still whole for the message.
  char joined[PATH_BUF];
  if (!join_path(joined, sizeof joined, dir, name, PATH_BUF - 1)) fail_too_long(dir, "\\", name);
  memcpy(out, joined, strlen(joined) + 1);
}

void join_normalized_or_die(char* out, const char* dir, const char* name) {
  std::string joined = std::string(dir) + "\\" + name;
  normalize_path(&joined[0]);
  copy_path_or_die(out, joined.c_str());
}

void append_path_or_die(char* path, const char* suffix) {
  size_t len = strlen(path), suffix_len = strlen(suffix);
  if (len + suffix_len > PATH_BUF - 1) fail_too_long(path, "", suffix);
  memmove(path + len, suffix, suffix_len + 1);
}

void copy_path_or_die(char* out, const char* src) {
  size_t len = strlen(src);
  if (len > PATH_BUF - 1) fail_path_too_long(src);
  memmove(out, src, len + 1);
}
