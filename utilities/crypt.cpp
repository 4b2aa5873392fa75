// crypt (-e | -d) input output: encrypts or decrypts a file with a
// passphrase typed without echo. The key comes from the passphrase through
// Argon2id with a random salt; the file is sealed in chunks with
// XChaCha20-Poly1305 (libsodium's secret stream), so any change to it, a
// missing end or a wrong passphrase is found. The output is written to a
// temporary file, readable by its owner only, that takes its name only
// when everything checked out.
//
// File layout: the header (below), then the chunks, each a sealed piece
// of at most chunk_bytes of the original; the last carries the final tag.
// The header is bound into the first chunk, so it cannot be altered either.
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/pc_keys.h"
#include "machine/dos.h"
#include "machine/program.h"
#include "utilities/files.h"
#include "utilities/report.h"

namespace {

constexpr char magic[8] = {'Z', 'R', 'B', 'C', 'R', 'Y', 'P', 'T'};
constexpr uint8_t format_version = 1;
constexpr uint8_t kdf_argon2id = 1;

// The strength of new files: libsodium's "moderate" limits, well under a
// second here. Files carry their own limits; what a file may ask for is
// capped so that a damaged header cannot make the derivation run away.
constexpr unsigned long long new_opslimit = crypto_pwhash_OPSLIMIT_MODERATE;
constexpr size_t new_memlimit = crypto_pwhash_MEMLIMIT_MODERATE;
constexpr unsigned long long max_opslimit = 4 * crypto_pwhash_OPSLIMIT_SENSITIVE;
constexpr size_t max_memlimit = crypto_pwhash_MEMLIMIT_SENSITIVE;

constexpr size_t chunk_bytes = 65536;
constexpr size_t sealed_chunk_bytes = chunk_bytes + crypto_secretstream_xchacha20poly1305_ABYTES;
constexpr size_t max_passphrase = 1023;

// magic, version, kdf, opslimit (8, little-endian), memlimit (8), salt,
// then the stream header.
constexpr size_t salt_at = sizeof magic + 2 + 16;
constexpr size_t stream_header_at = salt_at + crypto_pwhash_SALTBYTES;
constexpr size_t header_bytes = stream_header_at + crypto_secretstream_xchacha20poly1305_HEADERBYTES;

void put_u64(uint8_t* at, unsigned long long value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

unsigned long long get_u64(const uint8_t* at) {
  unsigned long long value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// A secret in locked memory, wiped when it goes.
template <size_t N>
class Secret {
 public:
  Secret() { sodium_mlock(bytes_.data(), bytes_.size()); }
  ~Secret() { sodium_munlock(bytes_.data(), bytes_.size()); }  // wipes too
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  static constexpr size_t capacity = N;

 private:
  std::array<uint8_t, N> bytes_{};
};

struct Passphrase {
  Secret<max_passphrase + 1> text;
  size_t length = 0;
};

// The end of the input while a key is awaited ends a program with status
// 0; a missing passphrase is a failure, so while one is read that ending
// is turned into status 1.
bool& reading_passphrase() {
  static bool reading = false;
  return reading;
}

void refuse_missing_passphrase() {
  if (!reading_passphrase()) return;
  static const char message[] = "\ncrypt: no passphrase given\n";
  (void)dos::write(dos::stderr_handle, message, sizeof message - 1);
  std::_Exit(util::failure);
}

class ReadingPassphrase {
 public:
  ReadingPassphrase() {
    static const bool registered = std::atexit(refuse_missing_passphrase) == 0;
    (void)registered;
    reading_passphrase() = true;
  }
  ~ReadingPassphrase() { reading_passphrase() = false; }
  ReadingPassphrase(const ReadingPassphrase&) = delete;
  ReadingPassphrase& operator=(const ReadingPassphrase&) = delete;
};

void write_prompt(const char* text) { (void)dos::write(dos::stderr_handle, text, std::strlen(text)); }

// Reads keys without echo up to Enter (or a line feed). Backspace takes
// the last character back; an extended key is no character.
void read_passphrase(const char* prompt, Passphrase& passphrase) {
  write_prompt(prompt);
  ReadingPassphrase reading;
  passphrase.length = 0;
  for (;;) {
    const int c = dos::console_input_no_echo();
    if (c == common::key_enter || c == common::key_ctrl_j) break;
    if (c == 0) {
      (void)dos::console_input_no_echo();
      continue;
    }
    if (c == common::key_backspace || c == common::key_rubout) {
      if (passphrase.length > 0) passphrase.text.data()[--passphrase.length] = 0;
      continue;
    }
    if (passphrase.length < max_passphrase) passphrase.text.data()[passphrase.length++] = static_cast<uint8_t>(c);
  }
  write_prompt("\n");
}

// Reads until `length` bytes are in or the input ends.
dos::Result<size_t> read_full(dos::Handle h, uint8_t* buffer, size_t length) {
  size_t got = 0;
  while (got < length) {
    const dos::Result<size_t> r = dos::read(h, buffer + got, length - got);
    if (!r.ok()) return {got, r.error};
    if (r.value == 0) break;
    got += r.value;
  }
  return {got, dos::e_ok};
}

using Key = Secret<crypto_secretstream_xchacha20poly1305_KEYBYTES>;

bool derive_key(const Passphrase& passphrase, const uint8_t* salt, unsigned long long opslimit, size_t memlimit,
                Key& key) {
  return crypto_pwhash(key.data(), Key::capacity, reinterpret_cast<const char*>(passphrase.text.data()),
                       passphrase.length, salt, opslimit, memlimit, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// The input file, open in binary mode for the whole run.
class Input {
 public:
  ~Input() {
    if (handle_ >= 0) (void)dos::close(handle_);
  }
  dos::Status open(const std::string& name) {
    const dos::Result<dos::Handle> h = dos::open(name.c_str(), dos::Access::read);
    if (!h.ok()) return {h.error};
    handle_ = h.value;
    dos::set_mode(handle_, dos::Mode::binary);
    return {dos::e_ok};
  }
  dos::Handle handle() const { return handle_; }

 private:
  dos::Handle handle_ = -1;
};

struct Job {
  const util::Tool& tool;
  std::string input_name;
  std::string output_name;
  Input input;
  util::TemporaryFile output;
};

int write_failure(Job& job, uint16_t error) {
  return util::error(job.tool, "cannot write %s: %s", job.output_name.c_str(), util::dos_error_text(error).c_str());
}

int read_failure(Job& job, uint16_t error) {
  return util::error(job.tool, "cannot read %s: %s", job.input_name.c_str(), util::dos_error_text(error).c_str());
}

int encrypt(Job& job, const Passphrase& passphrase) {
  std::array<uint8_t, header_bytes> header{};
  std::memcpy(header.data(), magic, sizeof magic);
  header[sizeof magic] = format_version;
  header[sizeof magic + 1] = kdf_argon2id;
  put_u64(header.data() + sizeof magic + 2, new_opslimit);
  put_u64(header.data() + sizeof magic + 10, new_memlimit);
  randombytes_buf(header.data() + salt_at, crypto_pwhash_SALTBYTES);

  Key key;
  if (!derive_key(passphrase, header.data() + salt_at, new_opslimit, new_memlimit, key))
    return util::error(job.tool, "not enough memory for the key derivation");
  crypto_secretstream_xchacha20poly1305_state state;
  crypto_secretstream_xchacha20poly1305_init_push(&state, header.data() + stream_header_at, key.data());
  if (dos::Status s = job.output.write(header.data(), header.size()); !s.ok()) return write_failure(job, s.error);

  // One chunk is read ahead, so that the last one is known when it is sealed.
  std::vector<uint8_t> plain(chunk_bytes), next(chunk_bytes), sealed(sealed_chunk_bytes);
  dos::Result<size_t> got = read_full(job.input.handle(), plain.data(), chunk_bytes);
  bool first = true;
  for (;;) {
    if (!got.ok()) return read_failure(job, got.error);
    dos::Result<size_t> following{0, dos::e_ok};
    if (got.value == chunk_bytes) following = read_full(job.input.handle(), next.data(), chunk_bytes);
    if (!following.ok()) return read_failure(job, following.error);
    const bool last = following.value == 0;
    unsigned long long sealed_length = 0;
    crypto_secretstream_xchacha20poly1305_push(
        &state, sealed.data(), &sealed_length, plain.data(), got.value, first ? header.data() : nullptr,
        first ? header_bytes : 0,
        last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    first = false;
    if (dos::Status s = job.output.write(sealed.data(), sealed_length); !s.ok()) return write_failure(job, s.error);
    if (last) break;
    plain.swap(next);
    got = following;
  }
  sodium_memzero(plain.data(), plain.size());
  sodium_memzero(next.data(), next.size());
  sodium_memzero(&state, sizeof state);
  return util::success;
}

int refuse(Job& job, const char* why) { return util::error(job.tool, "%s: %s", job.input_name.c_str(), why); }

int decrypt(Job& job, const Passphrase& passphrase) {
  std::array<uint8_t, header_bytes> header{};
  const dos::Result<size_t> got_header = read_full(job.input.handle(), header.data(), header.size());
  if (!got_header.ok()) return read_failure(job, got_header.error);
  if (got_header.value < header.size() || std::memcmp(header.data(), magic, sizeof magic) != 0)
    return refuse(job, "not an encrypted file");
  if (header[sizeof magic] != format_version || header[sizeof magic + 1] != kdf_argon2id)
    return refuse(job, "encrypted in an unknown format");
  const unsigned long long opslimit = get_u64(header.data() + sizeof magic + 2);
  const unsigned long long memlimit = get_u64(header.data() + sizeof magic + 10);
  if (opslimit < crypto_pwhash_OPSLIMIT_MIN || opslimit > max_opslimit || memlimit < crypto_pwhash_MEMLIMIT_MIN ||
      memlimit > max_memlimit)
    return refuse(job, "damaged file");

  Key key;
  if (!derive_key(passphrase, header.data() + salt_at, opslimit, static_cast<size_t>(memlimit), key))
    return util::error(job.tool, "not enough memory for the key derivation");
  crypto_secretstream_xchacha20poly1305_state state;
  if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header.data() + stream_header_at, key.data()) != 0)
    return refuse(job, "damaged file");

  std::vector<uint8_t> sealed(sealed_chunk_bytes), plain(chunk_bytes);
  bool first = true;
  int status = util::success;
  for (;;) {
    const dos::Result<size_t> got = read_full(job.input.handle(), sealed.data(), sealed.size());
    if (!got.ok()) {
      status = read_failure(job, got.error);
      break;
    }
    unsigned long long plain_length = 0;
    unsigned char tag = 0;
    if (got.value < crypto_secretstream_xchacha20poly1305_ABYTES ||
        crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &plain_length, &tag, sealed.data(), got.value,
                                                   first ? header.data() : nullptr, first ? header_bytes : 0) != 0) {
      // The first chunk is where a wrong key shows; it cannot be told
      // from a damaged one.
      status = refuse(job, first ? "wrong passphrase or damaged file" : "damaged file");
      break;
    }
    first = false;
    if (dos::Status s = job.output.write(plain.data(), plain_length); !s.ok()) {
      status = write_failure(job, s.error);
      break;
    }
    const bool final_tag = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    if (final_tag) {
      // Nothing may follow the last chunk.
      uint8_t extra;
      const dos::Result<size_t> more = read_full(job.input.handle(), &extra, 1);
      if (!more.ok() || more.value != 0) status = refuse(job, "damaged file");
      break;
    }
    if (got.value < sealed.size()) {
      status = refuse(job, "damaged file (it ends too early)");
      break;
    }
  }
  sodium_memzero(plain.data(), plain.size());
  sodium_memzero(&state, sizeof state);
  return status;
}

int run_crypt(const util::Tool& tool, std::vector<std::string>& words) {
  if (words.size() != 3 || (words[0] != "-e" && words[0] != "-d")) return util::usage(tool);
  const bool encrypting = words[0] == "-e";
  if (sodium_init() < 0) return util::error(tool, "the cipher library cannot start");

  Job job{tool, words[1], words[2], {}, {}};
  if (util::is_directory(job.input_name)) return util::error(tool, "%s is a directory", job.input_name.c_str());
  if (util::is_directory(job.output_name)) return util::error(tool, "%s is a directory", job.output_name.c_str());
  if (dos::Status s = job.input.open(job.input_name); !s.ok())
    return util::error(tool, "cannot open %s: %s", job.input_name.c_str(), util::dos_error_text(s.error).c_str());
  const dos::Result<uint8_t> existing = dos::get_attributes(job.output_name.c_str());
  if (existing.ok() && (existing.value & dos::attr_read_only))
    return write_failure(job, dos::e_access_denied);

  Passphrase passphrase;
  read_passphrase("Passphrase: ", passphrase);
  if (encrypting) {
    Passphrase again;
    read_passphrase("Again: ", again);
    if (again.length != passphrase.length ||
        sodium_memcmp(again.text.data(), passphrase.text.data(), passphrase.length) != 0)
      return util::error(tool, "the passphrases differ");
  }
  if (passphrase.length == 0) return util::error(tool, "the passphrase must not be empty");

  // An existing output keeps its rights. A new file gets those of any new
  // file, but a decrypted one stays its owner's alone, as the temporary
  // it is written to is from the start.
  dos::Result<dos::AccessRights> rights = dos::get_access_rights(job.output_name.c_str());
  if (!rights.ok())
    return util::error(tool, "cannot create %s: %s", job.output_name.c_str(), util::dos_error_text(rights.error).c_str());
  if (!encrypting && !existing.ok()) rights.value &= dos::owner_rights;
  if (dos::Status s = job.output.create_beside(job.output_name); !s.ok())
    return util::error(tool, "cannot create %s: %s", job.output_name.c_str(), util::dos_error_text(s.error).c_str());
  const int status = encrypting ? encrypt(job, passphrase) : decrypt(job, passphrase);
  if (status != util::success) return status;
  if (dos::Status s = job.output.place(job.output_name, rights.value); !s.ok()) return write_failure(job, s.error);
  return util::success;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"crypt", "(-e | -d) input output"}, argc, argv, run_crypt);
}
