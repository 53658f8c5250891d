// TLS sessions over SChannel (secur32) with the checks done here through crypt32: SChannel runs the
// handshake with its own validation switched off, and the server's chain is then built with
// CertGetCertificateChain (against the system's stores, or ending at a certificate of CaFile) and
// its name matched against the subject alternative names (DNS names with a left-most wildcard,
// IPv4/IPv6 addresses as addresses; the common name only when the certificate has no alternative
// names). TLS 1.2 is the protocol asked for. Credentials handles are made once per distinct settings
// and kept for the process, so SChannel's own session cache resumes sessions.
#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "vor/platform/tls.h"
#include "vor/text/strings.h"

namespace vor::platform {

namespace {

constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_MANUAL_CRED_VALIDATION;

std::string Hex(long status) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(status));
  return buffer;
}

struct Credentials {
  std::mutex lock;
  std::map<std::string, CredHandle> handles;  // kept for the process
};

Credentials& SharedCredentials() {
  static auto* shared = new Credentials;
  return *shared;
}

bool CredentialsFor(const TlsSettings& settings, CredHandle& handle, TlsFailure& failure) {
  if (!settings.CertFile.empty() || !settings.KeyFile.empty()) {
    failure = {TlsFailureKind::Settings, "client certificates are not supported with SChannel", 0};
    return false;
  }
  Credentials& shared = SharedCredentials();
  const std::string key = settings.VerifyPeer ? "v" : "n";
  std::lock_guard<std::mutex> guard(shared.lock);
  const auto it = shared.handles.find(key);
  if (it != shared.handles.end()) {
    handle = it->second;
    return true;
  }
  SCHANNEL_CRED cred;
  std::memset(&cred, 0, sizeof cred);
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  TimeStamp expiry;
  const SECURITY_STATUS status =
      AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr,
                                nullptr, &handle, &expiry);
  if (status != SEC_E_OK) {
    failure = {TlsFailureKind::Settings, "TLS cannot start: AcquireCredentialsHandle " + Hex(status), 0};
    return false;
  }
  shared.handles.emplace(key, handle);
  return true;
}

// --- addresses and names -------------------------------------------------------------------------

bool ParseIPv4(const std::string& s, uint8_t out[4]) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(s.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  out[0] = static_cast<uint8_t>(a);
  out[1] = static_cast<uint8_t>(b);
  out[2] = static_cast<uint8_t>(c);
  out[3] = static_cast<uint8_t>(d);
  return true;
}

bool ParseIPv6(const std::string& s, uint8_t out[16]) {
  if (s.find(':') == std::string::npos) return false;
  std::vector<uint16_t> head, tail;
  bool gap = false;
  std::size_t i = 0;
  if (s.compare(0, 2, "::") == 0) {
    gap = true;
    i = 2;
  }
  while (i < s.size()) {
    const std::size_t end = s.find(':', i);
    const std::string group = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (group.empty() || group.size() > 4) return false;
    unsigned v = 0;
    for (char c : group) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      v = v * 16 + static_cast<unsigned>(digit);
    }
    (gap ? tail : head).push_back(static_cast<uint16_t>(v));
    if (end == std::string::npos) break;
    if (s.compare(end, 2, "::") == 0) {
      if (gap) return false;
      gap = true;
      i = end + 2;
    } else {
      i = end + 1;
    }
  }
  const std::size_t groups = head.size() + tail.size();
  if (groups > 8 || (!gap && groups != 8)) return false;
  std::vector<uint16_t> all(head);
  all.resize(8 - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  for (int k = 0; k < 8; ++k) {
    out[2 * k] = static_cast<uint8_t>(all[static_cast<std::size_t>(k)] >> 8);
    out[2 * k + 1] = static_cast<uint8_t>(all[static_cast<std::size_t>(k)]);
  }
  return true;
}

// The address bytes of `host` (4 or 16), or none when it is a name.
std::vector<uint8_t> AddressBytes(const std::string& host) {
  uint8_t bytes[16];
  if (ParseIPv4(host, bytes)) return {bytes, bytes + 4};
  if (ParseIPv6(host, bytes)) return {bytes, bytes + 16};
  return {};
}

// RFC 6125: the whole name without regard to case, or "*." and a name of at least two labels
// matching all but the first label of `host`.
bool NameMatches(std::string pattern, std::string host) {
  pattern = LowerCase(pattern);
  host = LowerCase(host);
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (!pattern.empty() && pattern.back() == '.') pattern.pop_back();
  if (pattern == host) return true;
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return false;
  const std::string suffix = pattern.substr(1);
  if (suffix.find('.', 1) == std::string::npos) return false;  // "*.com"
  const std::size_t dot = host.find('.');
  return dot != std::string::npos && dot > 0 && host.compare(dot, std::string::npos, suffix) == 0;
}

std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; w && *w; ++w) s += *w < 128 ? static_cast<char>(*w) : '?';
  return s;
}

bool HostMatches(PCCERT_CONTEXT cert, const std::string& host) {
  const std::vector<uint8_t> address = AddressBytes(host);
  PCERT_EXTENSION ext =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
  if (ext) {
    CERT_ALT_NAME_INFO* info = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size)) {
      return false;
    }
    bool match = false;
    for (DWORD k = 0; k < info->cAltEntry && !match; ++k) {
      const CERT_ALT_NAME_ENTRY& e = info->rgAltEntry[k];
      if (e.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && address.empty()) {
        match = NameMatches(Narrow(e.pwszDNSName), host);
      } else if (e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && !address.empty()) {
        match = e.IPAddress.cbData == address.size() &&
                std::memcmp(e.IPAddress.pbData, address.data(), address.size()) == 0;
      }
    }
    LocalFree(info);
    return match;
  }
  if (!address.empty()) return false;
  char name[256] = {};
  CertGetNameStringA(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name, sizeof name);
  return NameMatches(name, host);
}

// --- trust ---------------------------------------------------------------------------------------

// The certificates of a PEM file in a memory store; nullptr when the file cannot be read or holds none.
HCERTSTORE LoadPemStore(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return nullptr;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store) return nullptr;
  int added = 0;
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
    const std::size_t stop = text.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = text.substr(at, stop + end.size() - at);
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr)) {
      continue;
    }
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_USE_EXISTING,
                                         nullptr)) {
      ++added;
    }
  }
  if (added == 0) {
    CertCloseStore(store, 0);
    return nullptr;
  }
  return store;
}

// Checks the server's chain and name; false with `failure` filled when they do not hold.
bool VerifyServer(PCCERT_CONTEXT cert, const TlsSettings& settings, const std::string& name, TlsFailure& failure) {
  HCERTSTORE caStore = nullptr;
  if (!settings.CaFile.empty()) {
    caStore = LoadPemStore(settings.CaFile);
    if (!caStore) {
      failure = {TlsFailureKind::Settings, "cannot load the CA file " + settings.CaFile, 0};
      return false;
    }
  }
  HCERTSTORE lookIn = cert->hCertStore;
  HCERTSTORE collection = nullptr;
  if (caStore) {
    collection = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    CertAddStoreToCollection(collection, cert->hCertStore, 0, 0);
    CertAddStoreToCollection(collection, caStore, 0, 0);
    lookIn = collection;
  }
  CERT_CHAIN_PARA para;
  std::memset(&para, 0, sizeof para);
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  bool ok =
      CertGetCertificateChain(nullptr, cert, nullptr, lookIn, &para, 0, nullptr, &chain) && chain && chain->cChain > 0;
  DWORD status = ok ? chain->TrustStatus.dwErrorStatus : CERT_TRUST_IS_PARTIAL_CHAIN;
  status &= ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  if (ok && caStore) {
    // Only a chain that ends at one of the named certificates is trusted.
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    PCCERT_CONTEXT found = CertFindCertificateInStore(caStore, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
    if (found) {
      CertFreeCertificateContext(found);
      status &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
    } else {
      status |= CERT_TRUST_IS_UNTRUSTED_ROOT;
    }
  }
  if (chain) CertFreeCertificateChain(chain);
  if (collection) CertCloseStore(collection, 0);
  if (caStore) CertCloseStore(caStore, 0);
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) {
    failure = {TlsFailureKind::Expired, "certificate has expired or is not yet valid", 0};
    return false;
  }
  if (status != 0) {
    failure = {TlsFailureKind::UntrustedChain,
               "the chain does not end at a trusted root (chain status " + Hex(static_cast<long>(status)) + ")", 0};
    return false;
  }
  if (!name.empty() && !HostMatches(cert, name)) {
    failure = {TlsFailureKind::HostName, "no name of the certificate matches", 0};
    return false;
  }
  return true;
}

// --- the session ---------------------------------------------------------------------------------

class SChannelSession : public TlsSession {
 public:
  SChannelSession(SocketHandle s, CredHandle cred, std::string target, int timeoutMs)
      : socket_(s), cred_(cred), target_(std::move(target)), timeoutMs_(timeoutMs) {
    SecInvalidateHandle(&context_);
  }
  ~SChannelSession() override {
    if (SecIsValidHandle(&context_)) DeleteSecurityContext(&context_);
  }

  bool Handshake(const TlsSettings& settings, TlsFailure& failure);

  int Send(const void* data, int size, TlsFailure& failure) override {
    const char* p = static_cast<const char*>(data);
    int left = size;
    while (left > 0) {
      const DWORD n =
          static_cast<DWORD>(left) < sizes_.cbMaximumMessage ? static_cast<DWORD>(left) : sizes_.cbMaximumMessage;
      std::vector<char> record(sizes_.cbHeader + n + sizes_.cbTrailer);
      std::memcpy(record.data() + sizes_.cbHeader, p, n);
      SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                              {n, SECBUFFER_DATA, record.data() + sizes_.cbHeader},
                              {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + n},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = EncryptMessage(&context_, 0, &desc, 0);
      if (status != SEC_E_OK) {
        failure = {TlsFailureKind::Handshake, "TLS send failed: EncryptMessage " + Hex(status), 0};
        return -1;
      }
      if (!SendAll(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer, failure)) return -1;
      p += n;
      left -= static_cast<int>(n);
    }
    return size;
  }

  int Recv(void* data, int size, TlsFailure& failure) override {
    for (;;) {
      if (plainAt_ < plain_.size()) {
        const std::size_t n = std::min(plain_.size() - plainAt_, static_cast<std::size_t>(size));
        std::memcpy(data, plain_.data() + plainAt_, n);
        plainAt_ += n;
        if (plainAt_ == plain_.size()) {
          plain_.clear();
          plainAt_ = 0;
        }
        return static_cast<int>(n);
      }
      if (closed_) return 0;
      if (!in_.empty()) {
        SecBuffer buffers[4] = {{static_cast<unsigned long>(in_.size()), SECBUFFER_DATA, in_.data()},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
        if (status == SEC_E_OK) {
          std::vector<char> extra;
          for (const SecBuffer& b : buffers) {
            if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
              plain_.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
            }
            if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
              extra.assign(static_cast<const char*>(b.pvBuffer), static_cast<const char*>(b.pvBuffer) + b.cbBuffer);
            }
          }
          in_.swap(extra);
          continue;
        }
        if (status == SEC_I_CONTEXT_EXPIRED) {
          closed_ = true;
          continue;
        }
        if (status != SEC_E_INCOMPLETE_MESSAGE) {
          failure = {TlsFailureKind::Handshake, "TLS receive failed: DecryptMessage " + Hex(status), 0};
          return -1;
        }
      }
      const int n = ReadMore(failure);
      if (n < 0) return -1;
      if (n == 0) return 0;  // the server closed without its closing alert: the end all the same
    }
  }

  bool Pending() const override { return plainAt_ < plain_.size() || !in_.empty(); }

  void Shutdown() override {
    if (shutDown_ || !SecIsValidHandle(&context_)) return;
    shutDown_ = true;
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc tokenDesc{SECBUFFER_VERSION, 1, &token};
    if (ApplyControlToken(&context_, &tokenDesc) != SEC_E_OK) return;
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    DWORD flags = 0;
    const SECURITY_STATUS status = InitializeSecurityContextA(&cred_, &context_, TargetName(), kContextFlags, 0, 0,
                                                              nullptr, 0, nullptr, &outDesc, &flags, nullptr);
    if ((status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && out.pvBuffer && out.cbBuffer > 0) {
      SocketSend(socket_, out.pvBuffer, static_cast<int>(out.cbBuffer));
    }
    if (out.pvBuffer) FreeContextBuffer(out.pvBuffer);
  }

  std::string Protocol() const override {
    SecPkgContext_ConnectionInfo info;
    if (QueryContextAttributesA(const_cast<CtxtHandle*>(&context_), SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
      return "TLS";
    }
    if (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) return "TLSv1.3";
    if (info.dwProtocol & SP_PROT_TLS1_2_CLIENT) return "TLSv1.2";
    return "TLS";
  }

  bool Resumed() const override { return false; }
  void SetTimeout(int timeoutMs) override { timeoutMs_ = timeoutMs > 0 ? timeoutMs : 0; }

 private:
  char* TargetName() { return target_.empty() ? nullptr : target_.data(); }

  bool SendAll(const void* data, unsigned long size, TlsFailure& failure) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const int n = SocketSend(socket_, p, static_cast<int>(size));
      if (n <= 0) {
        const int code = n < 0 ? LastSocketError() : 10054;
        failure = {TlsFailureKind::Socket, "TLS send failed: socket error " + std::to_string(code), code};
        SetLastSocketError(code);
        return false;
      }
      p += n;
      size -= static_cast<unsigned long>(n);
    }
    return true;
  }

  // Appends what the socket has to the undecrypted bytes: the count, 0 at the end, -1 on failure.
  int ReadMore(TlsFailure& failure) {
    if (timeoutMs_ > 0) {
      const int ready = SocketWaitReadable(socket_, timeoutMs_);
      if (ready <= 0) {
        const int code = ready == 0 ? 10060 : LastSocketError();
        failure = {TlsFailureKind::Socket, "TLS receive failed: socket error " + std::to_string(code), code};
        SetLastSocketError(code);
        return -1;
      }
    }
    char buffer[16384];
    const int n = SocketRecv(socket_, buffer, sizeof buffer);
    if (n < 0) {
      const int code = LastSocketError();
      failure = {TlsFailureKind::Socket, "TLS receive failed: socket error " + std::to_string(code), code};
      return -1;
    }
    in_.insert(in_.end(), buffer, buffer + n);
    return n;
  }

  SocketHandle socket_;
  CredHandle cred_;
  CtxtHandle context_;
  std::string target_;
  int timeoutMs_;
  SecPkgContext_StreamSizes sizes_{};
  std::vector<char> in_;  // received, not yet decrypted
  std::string plain_;     // decrypted, not yet taken
  std::size_t plainAt_ = 0;
  bool closed_ = false;
  bool shutDown_ = false;
};

bool SChannelSession::Handshake(const TlsSettings& settings, TlsFailure& failure) {
  const std::string where = target_.empty() ? std::string() : " (" + target_ + ")";
  bool first = true;
  bool needInput = false;
  for (;;) {
    if (needInput) {
      const int n = ReadMore(failure);
      if (n < 0) return false;
      if (n == 0) {
        failure = {TlsFailureKind::Closed, "the server closed the connection during the TLS handshake" + where, 0};
        return false;
      }
    }
    SecBuffer inBuffers[2] = {{static_cast<unsigned long>(in_.size()), SECBUFFER_TOKEN, in_.data()},
                              {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inBuffers};
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    DWORD flags = 0;
    const SECURITY_STATUS status = InitializeSecurityContextA(&cred_, first ? nullptr : &context_, TargetName(),
                                                              kContextFlags, 0, 0, first ? nullptr : &inDesc, 0,
                                                              first ? &context_ : nullptr, &outDesc, &flags, nullptr);
    first = false;
    if (out.pvBuffer && out.cbBuffer > 0) {
      const bool sent = SendAll(out.pvBuffer, out.cbBuffer, failure);
      FreeContextBuffer(out.pvBuffer);
      if (!sent) return false;
    } else if (out.pvBuffer) {
      FreeContextBuffer(out.pvBuffer);
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      needInput = true;
      continue;
    }
    if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
      if (inBuffers[1].BufferType == SECBUFFER_EXTRA && inBuffers[1].cbBuffer > 0) {
        in_.erase(in_.begin(), in_.end() - static_cast<std::ptrdiff_t>(inBuffers[1].cbBuffer));
      } else {
        in_.clear();
      }
      if (status == SEC_E_OK) break;
      needInput = in_.empty();
      continue;
    }
    if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
      // The server asks for a certificate: go on without one.
      needInput = false;
      continue;
    }
    // What the server sent tells a version mismatch apart: its alert (record type 21) protocol_version
    // (70), or its ServerHello (record type 22, message 2) choosing a version below TLS 1.2 (3.3).
    const auto byte = [&](std::size_t i) { return i < in_.size() ? static_cast<uint8_t>(in_[i]) : 0; };
    const bool versionAlert = byte(0) == 21 && byte(6) == 70;
    const bool oldServerHello = byte(0) == 22 && byte(5) == 2 && byte(9) == 3 && byte(10) < 3;
    if (status == SEC_E_UNSUPPORTED_FUNCTION || status == SEC_E_ALGORITHM_MISMATCH || versionAlert || oldServerHello) {
      failure = {TlsFailureKind::ProtocolVersion, "no protocol version in common (" + Hex(status) + ")", 0};
    } else {
      failure = {TlsFailureKind::Handshake, "InitializeSecurityContext " + Hex(status), 0};
    }
    return false;
  }
  if (QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK) {
    failure = {TlsFailureKind::Handshake, "TLS stream sizes unavailable", 0};
    return false;
  }
  if (settings.VerifyPeer) {
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK || !cert) {
      failure = {TlsFailureKind::UntrustedChain, "the server sent no certificate", 0};
      return false;
    }
    const bool ok = VerifyServer(cert, settings, target_, failure);
    CertFreeCertificateContext(cert);
    if (!ok) {
      Shutdown();
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TlsSession> TlsConnect(SocketHandle s, const TlsSettings& settings, TlsFailure& failure) {
  CredHandle cred;
  if (!CredentialsFor(settings, cred, failure)) return nullptr;
  std::string name = settings.ServerName;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  auto session = std::make_unique<SChannelSession>(s, cred, name, settings.TimeoutMs);
  if (!session->Handshake(settings, failure)) return nullptr;
  return session;
}

}  // namespace vor::platform
