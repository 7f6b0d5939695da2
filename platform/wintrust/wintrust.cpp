/*
 * Checks a signed program laid out as content, then a detached DER PKCS#7 signature, then a
 * 12-byte trailer and the magic string. VerifyFile reads the trailer from the end of the file and
 * takes the signature length from it. It then decodes the signature and checks every signature
 * against the content, which it streams through a custom read-only BIO. Only after that does it
 * chain each signer to the root bundle. WinVerifyTrust checks the arguments, converts the path and
 * runs VerifyFile. With WTD_STATEACTION_VERIFY it also returns a state handle, which is kept in a
 * mutex-guarded set so that a close frees only handles made here.
 */
#include "platform/wintrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/wincrypt/root_bundle.h"

namespace {

constexpr char signatureMagic[] = "~Module signature appended~\n";
// The magic is 28 characters; sizeof counts the terminating NUL, hence the minus one.
constexpr std::size_t magicLength = sizeof signatureMagic - 1;
constexpr std::size_t trailerLength = 12;
constexpr std::uint8_t idTypePkcs7 = 2;
// A signature larger than this is no signature of ours; it is never read into memory.
constexpr std::uint32_t maximumSignatureLength = 1u << 20;

// ---- the file -----------------------------------------------------------------------------------------------

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Loops until every byte is read, because pread may return fewer bytes than asked for. Returns
// false on an error or on end of file before length bytes; EINTR retries.
bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    // pread does not move the descriptor's shared offset, so the content BIO and ReadAt can read
    // at their own positions.
    ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// A read-only BIO over the first `length` bytes of a file, so that the content is digested in pieces however large
// the program is.
struct ContentSource {
  int fd;
  std::uint64_t offset;
  std::uint64_t remaining;
  bool failed;
};

// Serves at most `remaining` bytes, so the digest covers exactly the content and never the
// signature or trailer that follow it.
int ContentRead(BIO* bio, char* buffer, int size) {
  auto* source = static_cast<ContentSource*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (source == nullptr || size <= 0 || source->remaining == 0) return 0;
  std::size_t want = static_cast<std::size_t>(size);
  // Clamps the request to what is left of the content. For example, 4096 asked with 100 remaining
  // reads 100.
  if (want > source->remaining) want = static_cast<std::size_t>(source->remaining);
  ssize_t got;
  do {
    got = ::pread(source->fd, buffer, want, static_cast<off_t>(source->offset));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // The file shrank or could not be read: the digest must not be taken over less than the content.
    source->failed = true;
    return -1;
  }
  source->offset += static_cast<std::uint64_t>(got);
  source->remaining -= static_cast<std::uint64_t>(got);
  return static_cast<int>(got);
}

// BIO_CTRL_EOF reports the end once the whole content has been served. Flush succeeds, and any
// other command answers 0.
long ContentControl(BIO* bio, int command, long, void*) {
  auto* source = static_cast<ContentSource*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_EOF:
      return source == nullptr || source->remaining == 0;
    case BIO_CTRL_PENDING:
      return 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

// Marks the BIO usable; its ContentSource is attached afterwards with BIO_set_data.
int ContentCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* ContentMethod() {
  // Built once by the thread-safe static initialisation and shared by every check. If BIO_meth_new
  // fails, every later call also gets null.
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "signed program content");
    if (made != nullptr) {
      BIO_meth_set_read(made, ContentRead);
      BIO_meth_set_ctrl(made, ContentControl);
      BIO_meth_set_create(made, ContentCreate);
    }
    return made;
  }();
  return method;
}

// ---- OpenSSL objects ----------------------------------------------------------------------------------------

struct Pkcs7Free {
  void operator()(PKCS7* p7) const { PKCS7_free(p7); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct SignerStackFree {
  // The stack of PKCS7_get0_signers holds borrowed certificates.
  void operator()(STACK_OF(X509)* stack) const { sk_X509_free(stack); }
};

// Maps the OpenSSL verify error of a failed chain to the HRESULT of the header. For example,
// X509_V_ERR_CERT_NOT_YET_VALID gives CERT_E_EXPIRED, and any error not listed gives
// CERT_E_CHAINING.
LONG ChainResult(int verifyError) {
  switch (verifyError) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CERT_E_EXPIRED;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return CERT_E_UNTRUSTEDROOT;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return TRUST_E_CERT_SIGNATURE;
    default:
      return CERT_E_CHAINING;
  }
}

// The extended key usage must be present and include code signing, so a certificate with no EKU
// extension fails. A key usage extension is optional, but when present it must allow digital
// signatures.
bool AllowsCodeSigning(X509* certificate) {
  const std::uint32_t flags = X509_get_extension_flags(certificate);
  if ((flags & EXFLAG_INVALID) != 0) return false;
  if ((flags & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) == 0) return false;
  if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) == 0) return false;
  return true;
}

// Chain of one signer to the trusted roots, then its usage.
LONG CheckSigner(X509* signer, STACK_OF(X509)* carried, X509_STORE* roots) {
  std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
  // The signer is the certificate verified, and the carried certificates serve as untrusted
  // intermediates.
  if (!context || X509_STORE_CTX_init(context.get(), roots, signer, carried) != 1) return TRUST_E_SYSTEM_ERROR;
  // The chain is checked before the usage, so a signer failing both reports the chain error.
  if (X509_verify_cert(context.get()) != 1) return ChainResult(X509_STORE_CTX_get_error(context.get()));
  return AllowsCodeSigning(signer) ? 0 : CERT_E_WRONG_USAGE;
}

LONG VerifyFile(const std::string& posixPath) {
  FileDescriptor file(::open(posixPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return TRUST_E_NOSIGNATURE;
  struct stat status {};
  // Only regular files are accepted: the trailer is located from st_size.
  if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return TRUST_E_NOSIGNATURE;
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  // The smallest possible signed file is 40 bytes: the 12-byte trailer plus the 28-byte magic.
  if (size < trailerLength + magicLength) return TRUST_E_NOSIGNATURE;

  unsigned char tail[trailerLength + magicLength];
  if (!ReadAt(file.Get(), size - sizeof tail, tail, sizeof tail)) return TRUST_E_NOSIGNATURE;
  if (std::memcmp(tail + trailerLength, signatureMagic, magicLength) != 0) return TRUST_E_NOSIGNATURE;
  // {algo, hash, id_type, signer_len, key_id_len, pad[3]}: a PKCS#7 signature names nothing else.
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == 2 ? tail[i] != idTypePkcs7 : tail[i] != 0) return TRUST_E_NOSIGNATURE;
  }
  // Big-endian in trailer bytes 8 to 11. For example, 00 00 07 D0 gives 2000.
  const std::uint32_t signatureLength = static_cast<std::uint32_t>(tail[8]) << 24 |
                                        static_cast<std::uint32_t>(tail[9]) << 16 |
                                        static_cast<std::uint32_t>(tail[10]) << 8 | tail[11];
  // The subtraction cannot wrap, because size is at least 40 here.
  if (signatureLength == 0 || signatureLength > maximumSignatureLength ||
      signatureLength > size - sizeof tail)
    return TRUST_E_NOSIGNATURE;
  // For example, a 10,000-byte file with a 2000-byte signature has content of 10000 - 40 - 2000 =
  // 7960 bytes, and the DER is read from offset 7960.
  const std::uint64_t contentLength = size - sizeof tail - signatureLength;

  std::vector<unsigned char> der(signatureLength);
  if (!ReadAt(file.Get(), contentLength, der.data(), der.size())) return TRUST_E_NOSIGNATURE;
  const unsigned char* cursor = der.data();
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
  // The DER must fill the signature exactly, with no trailing bytes. It must also be detached
  // signed data, since the content lies outside it.
  if (!p7 || cursor != der.data() + der.size() || !PKCS7_type_is_signed(p7.get()) || !PKCS7_get_detached(p7.get()))
    return TRUST_E_NOSIGNATURE;
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
  if (infos == nullptr || sk_PKCS7_SIGNER_INFO_num(infos) <= 0) return TRUST_E_NOSIGNATURE;
  std::unique_ptr<STACK_OF(X509), SignerStackFree> signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
  // A null stack or a count mismatch means some signer info has no certificate in the signature.
  if (!signers || sk_X509_num(signers.get()) != sk_PKCS7_SIGNER_INFO_num(infos)) return TRUST_E_NOSIGNATURE;

  // Every signature over the content, before anything is said about who signed.
  const BIO_METHOD* method = ContentMethod();
  if (method == nullptr) return TRUST_E_SYSTEM_ERROR;
  std::unique_ptr<BIO, BioFree> content(BIO_new(method));
  if (!content) return TRUST_E_SYSTEM_ERROR;
  // The content starts at offset 0 and runs for contentLength bytes.
  ContentSource source{file.Get(), 0, contentLength, false};
  BIO_set_data(content.get(), &source);
  const int verified =
      PKCS7_verify(p7.get(), nullptr, nullptr, content.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY | PKCS7_NOCHAIN);
  // Detaches the stack-allocated source so the BIO never holds a pointer to it after this point.
  BIO_set_data(content.get(), nullptr);
  // Checked before the result, so a short read reports an unreadable file rather than a changed
  // one.
  if (source.failed) return TRUST_E_NOSIGNATURE;
  if (verified != 1) return TRUST_E_BAD_DIGEST;

  std::unique_ptr<X509_STORE, StoreFree> roots(X509_STORE_new());
  if (!roots) return TRUST_E_SYSTEM_ERROR;
  // A bundle that cannot be read trusts nothing.
  X509_STORE_load_file(roots.get(), platform::wincrypt::RootBundlePath().c_str());
  // The certificates carried in the signature, offered as intermediates for every signer.
  STACK_OF(X509)* carried = p7->d.sign->cert;
  for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
    // Stops at the first signer that fails and returns its result.
    if (LONG result = CheckSigner(sk_X509_value(signers.get(), i), carried, roots.get()); result != 0) return result;
  }
  return 0;
}

// ---- state handles ------------------------------------------------------------------------------------------

struct TrustState {
  LONG result;
};

// Guards the set of live state handles.
std::mutex statesMutex;
// Constructed on first use, so a call made during static initialisation still finds a set.
std::unordered_set<TrustState*>& States() {
  static std::unordered_set<TrustState*> states;
  return states;
}

HANDLE NewState(LONG result) {
  // Allocated before the lock is taken, so the lock covers only the insertion.
  auto* state = new TrustState{result};
  std::lock_guard<std::mutex> lock(statesMutex);
  States().insert(state);
  return reinterpret_cast<HANDLE>(state);
}

void CloseState(HANDLE handle) {
  auto* state = reinterpret_cast<TrustState*>(handle);
  {
    std::lock_guard<std::mutex> lock(statesMutex);
    // A handle not in the set, whether foreign or already closed, is left alone. The delete
    // happens outside the lock.
    if (States().erase(state) == 0) return;
  }
  delete state;
}

}  // namespace

LONG WinVerifyTrust(HWND, GUID* action, LPVOID data) {
  if (action == nullptr || data == nullptr) return E_INVALIDARG;
  if (!(*action == WINTRUST_ACTION_GENERIC_VERIFY_V2)) return TRUST_E_ACTION_UNKNOWN;
  auto* trust = static_cast<WINTRUST_DATA*>(data);
  // The cbStruct check guards against reading fields a smaller structure does not have.
  if (trust->cbStruct < sizeof(WINTRUST_DATA)) return E_INVALIDARG;

  // A close is handled before any subject check, so it needs no file information and always
  // answers 0.
  if (trust->dwStateAction == WTD_STATEACTION_CLOSE) {
    if (trust->hWVTStateData != nullptr) CloseState(trust->hWVTStateData);
    trust->hWVTStateData = nullptr;
    return 0;
  }
  if (trust->dwStateAction != WTD_STATEACTION_VERIFY && trust->dwStateAction != WTD_STATEACTION_IGNORE)
    return E_INVALIDARG;
  if (trust->dwUnionChoice != WTD_CHOICE_FILE || trust->pFile == nullptr ||
      trust->pFile->cbStruct < sizeof(WINTRUST_FILE_INFO) || trust->pFile->pcwszFilePath == nullptr)
    return TRUST_E_SUBJECT_FORM_UNKNOWN;

  std::string posixPath;
  // A path that cannot be converted is treated like a file that cannot be read.
  LONG result = platform::kernel::ToPosixPath(trust->pFile->pcwszFilePath, posixPath) ? VerifyFile(posixPath)
                                                                                      : TRUST_E_NOSIGNATURE;
  // What OpenSSL noted on the way belongs to no one else on this thread.
  ERR_clear_error();
  // The handle records the result, which is also returned.
  if (trust->dwStateAction == WTD_STATEACTION_VERIFY) trust->hWVTStateData = NewState(result);
  return result;
}
