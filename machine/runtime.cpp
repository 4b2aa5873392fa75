// The run time's buffered streams and small services: the standard output
// stream, file streams on DOS paths, open() with flags, file status, local
// time and the end of a program. The streams never reorder output: the
// standard output stream is flushed before any other write reaches a handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "machine/host.h"
#include "machine/runtime.h"

namespace rt {

struct File {
  dos::Handle handle = -1;
  bool can_read = false, can_write = false;
  bool update = false;  // "+": reads are not buffered, so writes land where they should
  bool device = false;  // written through at once
  bool eof = false, error = false;
  char buffer[4096];
  size_t pos = 0, length = 0;  // read buffer
  std::string pending;         // written, not yet flushed
  // A stream over text in memory (open_text): what is still to be read.
  bool memory = false;
  std::string source;
  size_t source_pos = 0;
  File* next = nullptr;
};

}  // namespace rt

namespace machine {

void flush_out_stream() {
  OutStream& o = process().out;
  if (o.length == 0) return;
  // Taken out first: a Ctrl-C handler run inside the write may print too.
  char copy[sizeof o.data];
  const size_t n = o.length;
  memcpy(copy, o.data.data(), n);
  o.length = 0;
  (void)write_handle(1, copy, n);
}

void finish_streams() {
  for (rt::File* f = process().files; f != nullptr; f = f->next) rt::flush_file(f);
  flush_out_stream();
  // A program that ends in the middle of a rewrite leaves the file holding
  // what was written, never old bytes behind it.
  if (rewrite_unsettled()) (void)settle_rewrite();
  stdin_sync();
}

}  // namespace machine

namespace rt {

using namespace machine;

// ------------------------------------------- the standard output stream

void out(const char* data, size_t length) {
  OutStream& o = process().out;
  if (!o.known) {
    o.line_buffered = isatty(1) != 0;
    o.known = true;
  }
  const char* d = data;
  size_t n = length;
  while (n > 0) {
    if (o.length == 0 && n >= o.data.size()) {
      (void)write_handle(1, d, n);
      break;
    }
    size_t room = o.data.size() - o.length;
    size_t take = n < room ? n : room;
    memcpy(o.data.data() + o.length, d, take);
    o.length += take;
    d += take;
    n -= take;
    if (o.length == o.data.size()) flush_out_stream();
  }
  if (o.line_buffered && memchr(data, '\n', length) != nullptr) flush_out_stream();
}

void out(const char* text) { out(text, strlen(text)); }

void out_char(char c) { out(&c, 1); }

int out_printf(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return n;
  if (static_cast<size_t>(n) < sizeof small) {
    out(small, static_cast<size_t>(n));
    return n;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  out(big.data(), static_cast<size_t>(n));
  return n;
}

void flush_out() { flush_out_stream(); }

// ------------------------------------------------------- file streams

File* open_file(const char* path, const char* mode, uint16_t* error) {
  auto fail = [&](uint16_t e) -> File* {
    if (error != nullptr) *error = e;
    return nullptr;
  };
  if (path == nullptr || mode == nullptr) return fail(dos::e_invalid_function);
  bool plus = false, binary = false;
  for (const char* m = mode + (*mode ? 1 : 0); *m; ++m) {
    if (*m == '+')
      plus = true;
    else if (*m == 'b')
      binary = true;
    else if (*m != 't')
      return fail(dos::e_invalid_access);
  }
  int flags;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return fail(dos::e_invalid_access);
  }
  service_entry();
  bool device = false;
  auto r = open_host(path, flags, 0, device);
  if (!r.ok()) return fail(r.error);
  set_binary(r.value, binary);
  File* f = new File;
  f->handle = r.value;
  f->can_read = mode[0] == 'r' || plus;
  f->can_write = mode[0] != 'r' || plus;
  f->update = plus;
  f->device = device;
  f->next = process().files;
  process().files = f;
  if (error != nullptr) *error = dos::e_ok;
  return f;
}

File* open_text(const char* text, size_t length) {
  File* f = new File;
  f->can_read = true;
  f->memory = true;
  // What a text-mode read of a file that holds the text gives: a Ctrl-Z
  // ends it. Line ends need nothing: "\n" is written to a file as "\r\n"
  // and read back as "\n", and any other "\r" stays as it is both ways.
  const void* stop = memchr(text, ctrl_z, length);
  f->source.assign(text, stop != nullptr ? size_t(static_cast<const char*>(stop) - text) : length);
  f->next = process().files;
  process().files = f;
  return f;
}

int flush_file(File* f) {
  if (f == nullptr) return -1;
  if (f->pending.empty()) return f->error ? -1 : 0;
  std::string data;
  data.swap(f->pending);
  auto r = dos::write(f->handle, data.data(), data.size());
  if (!r.ok() || r.value != data.size()) {
    f->error = true;
    return -1;
  }
  return 0;
}

int close_file(File* f) {
  if (f == nullptr) return -1;
  int result = flush_file(f);
  for (File** p = &process().files; *p != nullptr; p = &(*p)->next)
    if (*p == f) {
      *p = f->next;
      break;
    }
  if (!f->memory && !dos::close(f->handle).ok()) result = -1;
  delete f;
  return result;
}

namespace {

// One more byte of a file stream, -1 at its end.
int next_byte(File* f) {
  if (f->pos < f->length) return static_cast<unsigned char>(f->buffer[f->pos++]);
  if (f->memory) {
    const size_t n = std::min(f->source.size() - f->source_pos, sizeof f->buffer);
    if (n == 0) {
      f->eof = true;
      return -1;
    }
    memcpy(f->buffer, f->source.data() + f->source_pos, n);
    f->source_pos += n;
    f->pos = 0;
    f->length = n;
    return static_cast<unsigned char>(f->buffer[f->pos++]);
  }
  if (!f->pending.empty() && flush_file(f) != 0) return -1;
  // In update mode nothing is read ahead, so a write goes where the reads ended.
  auto r = dos::read(f->handle, f->buffer, f->update ? 1 : sizeof f->buffer);
  if (!r.ok()) {
    f->error = true;
    return -1;
  }
  if (r.value == 0) {
    f->eof = true;
    return -1;
  }
  f->pos = 0;
  f->length = r.value;
  return static_cast<unsigned char>(f->buffer[f->pos++]);
}

}  // namespace

char* read_line(File* f, char* buffer, int size, bool* line_ended) {
  if (line_ended != nullptr) *line_ended = false;
  if (f == nullptr || buffer == nullptr || size <= 0 || !f->can_read) {
    if (f != nullptr) f->error = true;
    return nullptr;
  }
  // A line that lies whole in what the buffer holds is taken at once.
  if (f->pos < f->length) {
    const char* from = f->buffer + f->pos;
    const size_t look = std::min(f->length - f->pos, static_cast<size_t>(size - 1));
    if (const auto* newline = static_cast<const char*>(std::memchr(from, '\n', look))) {
      const size_t n = static_cast<size_t>(newline - from) + 1;
      std::memcpy(buffer, from, n);
      buffer[n] = 0;
      f->pos += n;
      if (line_ended != nullptr) *line_ended = true;
      return buffer;
    }
  }
  bool ended = false, line_end = false;
  const int n = machine::fill_line(
      buffer, size, [f] { return next_byte(f); },
      [f] {
        const int c = next_byte(f);
        if (c == '\n') return true;
        if (c >= 0) --f->pos;
        return false;
      },
      ended, line_end);
  if (line_ended != nullptr) *line_ended = line_end;
  return n == 0 && ended ? nullptr : buffer;
}

size_t read_bytes(File* f, void* buffer, size_t length) {
  if (f == nullptr || !f->can_read) {
    if (f != nullptr) f->error = true;
    return 0;
  }
  char* out = static_cast<char*>(buffer);
  size_t n = 0;
  while (n < length) {
    if (f->pos < f->length) {
      size_t take = std::min(length - n, f->length - f->pos);
      memcpy(out + n, f->buffer + f->pos, take);
      f->pos += take;
      n += take;
      continue;
    }
    int c = next_byte(f);
    if (c < 0) break;
    out[n++] = static_cast<char>(c);
  }
  return n;
}

size_t write_bytes(File* f, const void* data, size_t length) {
  if (f == nullptr || !f->can_write) {
    if (f != nullptr) f->error = true;
    return 0;
  }
  f->pending.append(static_cast<const char*>(data), length);
  if (f->device || f->pending.size() >= sizeof f->buffer) {
    if (flush_file(f) != 0) return 0;
  }
  return length;
}

int write_text(File* f, const char* text) {
  size_t n = strlen(text);
  return write_bytes(f, text, n) == n ? static_cast<int>(n) : -1;
}

int file_printf(File* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n < 0) return n;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  return write_bytes(f, text.data(), static_cast<size_t>(n)) == static_cast<size_t>(n) ? n : -1;
}

bool file_eof(File* f) { return f != nullptr && f->eof; }

bool file_error(File* f) { return f == nullptr || f->error; }

dos::Handle file_handle(File* f) { return f != nullptr ? f->handle : -1; }

// ----------------------------------------------------- open() with flags

dos::Result<dos::Handle> open(const char* path, unsigned flags) {
  service_entry();
  int oflags;
  switch (flags & 3) {
    case o_read: oflags = O_RDONLY; break;
    case o_write: oflags = O_WRONLY; break;
    case o_read_write: oflags = O_RDWR; break;
    default: return {-1, dos::e_invalid_access};
  }
  if (flags & o_append) oflags |= O_APPEND;
  if (flags & o_create) oflags |= O_CREAT;
  if (flags & o_truncate) oflags |= O_TRUNC;
  if ((flags & o_exclusive) && (flags & o_create)) oflags |= O_EXCL;
  auto r = open_host(path, oflags, 0);
  if (!r.ok()) return {-1, r.error};
  set_binary(r.value, (flags & o_binary) != 0);
  return {r.value, dos::e_ok};
}

// ---------------------------------------------------------- file status

namespace {

dos::Result<FileStatus> status_of(const char* path, Times times) {
  service_entry();
  Resolved r;
  if (uint16_t error = resolve(path, Want::existing, r, times)) return {{}, error};
  FileStatus s;
  s.attributes = attributes_of(r.st, r.parts.empty() ? std::string_view() : std::string_view(r.parts.back()));
  s.size = S_ISDIR(r.st.st_mode) ? 0 : r.st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(r.st.st_size);
  s.modified = static_cast<long long>(r.st.st_mtime);
  s.identity = identity_of(r.st);
  return {s, dos::e_ok};
}

}  // namespace

dos::Result<FileStatus> stat(const char* path) { return status_of(path, Times::read); }
dos::Result<FileStatus> stat_without_time(const char* path) { return status_of(path, Times::skipped); }

LocalTime local_time(long long seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void exit(int code) {
  // A program asked to end by the host ends so, whatever it returns.
  if (ending_requested()) end_by_interrupt();
  finish_streams();
  const char* dump = getenv("ZORBEL_SCREEN");
  if (top_level() && dump != nullptr && *dump != 0) write_screen_dump(dump);
  screen_end();
  std::exit(code);
}

}  // namespace rt
