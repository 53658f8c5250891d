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
#include <string>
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

// --- PEM files -----------------------------------------------------------------------------------

bool ReadWholeFile(const std::string& file, std::string& text) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  text.clear();
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  SecureZeroMemory(buffer, sizeof buffer);
  return ok;
}

struct PemBlock {
  std::string label;  // "CERTIFICATE", "PRIVATE KEY", ...
  std::vector<BYTE> der;
};

// The blocks of a PEM text in their order; a block whose base64 does not decode is left out.
std::vector<PemBlock> PemBlocks(const std::string& text) {
  std::vector<PemBlock> blocks;
  const std::string begin = "-----BEGIN ";
  for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
    const std::size_t labelAt = at + begin.size();
    const std::size_t labelEnd = text.find("-----", labelAt);
    if (labelEnd == std::string::npos) break;
    PemBlock block;
    block.label = text.substr(labelAt, labelEnd - labelAt);
    const std::size_t body = labelEnd + 5;
    const std::size_t end = text.find("-----END " + block.label + "-----", body);
    if (end == std::string::npos) continue;
    const char* base64 = text.data() + body;
    const DWORD length = static_cast<DWORD>(end - body);
    DWORD size = 0;
    if (!CryptStringToBinaryA(base64, length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr) || size == 0) {
      continue;
    }
    block.der.resize(size);
    if (!CryptStringToBinaryA(base64, length, CRYPT_STRING_BASE64, block.der.data(), &size, nullptr, nullptr)) {
      SecureZeroMemory(block.der.data(), block.der.size());
      continue;
    }
    block.der.resize(size);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// A PEM file's text and blocks, wiped when it goes: it may hold a private key.
struct PemFile {
  std::string text;
  std::vector<PemBlock> blocks;

  ~PemFile() {
    SecureZeroMemory(text.data(), text.size());
    for (PemBlock& b : blocks) SecureZeroMemory(b.der.data(), b.der.size());
  }
  bool Read(const std::string& file) {
    if (!ReadWholeFile(file, text)) return false;
    blocks = PemBlocks(text);
    return true;
  }
};

// --- the client certificate ----------------------------------------------------------------------
//
// SChannel takes a client certificate as a certificate context whose private key lives in a key
// container of a CryptoAPI provider, named by the context's key provider property, and opens the
// container by that name, possibly from another process (the system's security service; wine
// reads the container's stored key): so the container must be a persisted one, never a verify-only
// context. The key of the PEM file is imported into a container of the enhanced RSA and AES
// provider named after the certificate's thumbprint: importing the same certificate again
// overwrites its key, and the container stays in the user's key store, protected by the system
// like any other. Only RSA keys can live in such a container.

struct ClientCertificate {
  HCERTSTORE store = nullptr;     // the certificate and the rest of its file's chain
  PCCERT_CONTEXT cert = nullptr;  // the first certificate, its key bound to it
};

void Release(ClientCertificate& c) {
  if (c.cert) CertFreeCertificateContext(c.cert);
  if (c.store) CertCloseStore(c.store, 0);
  c = {};
}

// One DER element: its tag, and where its contents start and how long they are.
struct DerItem {
  BYTE tag = 0;
  std::size_t body = 0;
  std::size_t size = 0;
};

// The element of `der` at `at`, which must end by `end`; false when it does not.
bool ReadDer(const std::vector<BYTE>& der, std::size_t at, std::size_t end, DerItem& item) {
  if (end > der.size() || at > end || end - at < 2) return false;
  item.tag = der[at];
  std::size_t length = der[at + 1];
  std::size_t p = at + 2;
  if (length & 0x80) {
    const std::size_t n = length & 0x7F;
    if (n == 0 || n > 3 || end - p < n) return false;
    length = 0;
    for (std::size_t k = 0; k < n; ++k) length = length << 8 | der[p++];
  }
  if (length > end - p) return false;
  item.body = p;
  item.size = length;
  return true;
}

// The algorithm's object identifier and the private key (an octet string) of a PKCS #8
// PrivateKeyInfo: SEQUENCE { INTEGER version, SEQUENCE { OID, parameters }, OCTET STRING, ... }.
bool UnwrapPkcs8(const std::vector<BYTE>& der, DerItem& algorithm, DerItem& privateKey) {
  DerItem top, version, identifier;
  if (!ReadDer(der, 0, der.size(), top) || top.tag != 0x30) return false;
  const std::size_t end = top.body + top.size;
  if (!ReadDer(der, top.body, end, version) || version.tag != 0x02) return false;
  if (!ReadDer(der, version.body + version.size, end, identifier) || identifier.tag != 0x30) return false;
  if (!ReadDer(der, identifier.body, identifier.body + identifier.size, algorithm) || algorithm.tag != 0x06) {
    return false;
  }
  return ReadDer(der, identifier.body + identifier.size, end, privateKey) && privateKey.tag == 0x04;
}

// The RSA key of a PEM key file as a CryptoAPI private key blob; false with `failure` filled.
bool ReadRsaKey(const std::string& file, std::vector<BYTE>& blob, TlsFailure& failure) {
  const auto fail = [&](const std::string& text) {
    failure = {TlsFailureKind::Settings, text, 0};
    return false;
  };
  PemFile pem;
  if (!pem.Read(file)) return fail("cannot read the client key file " + file);
  const PemBlock* key = nullptr;
  for (const PemBlock& b : pem.blocks) {
    if (b.label == "PRIVATE KEY" || b.label == "RSA PRIVATE KEY" || b.label == "EC PRIVATE KEY" ||
        b.label == "ENCRYPTED PRIVATE KEY") {
      key = &b;
      break;
    }
  }
  // The traditional forms mark encryption with a header line inside the block.
  if (!key && pem.text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos) {
    return fail("the client key in " + file + " is encrypted: SChannel takes an unencrypted key");
  }
  if (!key) return fail("the client key file " + file + " holds no PEM private key");
  if (key->label == "ENCRYPTED PRIVATE KEY") {
    return fail("the client key in " + file + " is encrypted: SChannel takes an unencrypted key");
  }
  if (key->label == "EC PRIVATE KEY") {
    return fail("the client key in " + file + " is an EC key: SChannel takes an RSA client key");
  }
  const BYTE* rsa = key->der.data();
  DWORD rsaSize = static_cast<DWORD>(key->der.size());
  if (key->label == "PRIVATE KEY") {
    // PKCS #8 (crypt32 of some systems has no decoder for it): the RSA key is its octet string.
    DerItem algorithm, privateKey;
    if (!UnwrapPkcs8(key->der, algorithm, privateKey)) {
      return fail("the client key in " + file + " cannot be decoded (not a PKCS #8 key)");
    }
    const BYTE* oid = key->der.data() + algorithm.body;
    const auto is = [&](const std::vector<BYTE>& want) {
      return algorithm.size == want.size() && std::memcmp(oid, want.data(), want.size()) == 0;
    };
    static const std::vector<BYTE> rsaEncryption = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    static const std::vector<BYTE> ecPublicKey = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
    if (!is(rsaEncryption)) {
      return fail("the client key in " + file + (is(ecPublicKey) ? " is an EC key" : " is not an RSA key") +
                  ": SChannel takes an RSA client key");
    }
    rsa = key->der.data() + privateKey.body;
    rsaSize = static_cast<DWORD>(privateKey.size);
  }
  BYTE* decoded = nullptr;
  DWORD decodedSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY, rsa, rsaSize,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &decodedSize)) {
    return fail("the client key in " + file + " cannot be decoded (RSA: " + Hex(static_cast<long>(GetLastError())) +
                ")");
  }
  blob.assign(decoded, decoded + decodedSize);
  SecureZeroMemory(decoded, decodedSize);
  LocalFree(decoded);
  return true;
}

// Whether the private key blob `key` is the private half of the certificate's public key.
bool KeyMatches(PCCERT_CONTEXT cert, const std::vector<BYTE>& key) {
  const CERT_PUBLIC_KEY_INFO& info = cert->pCertInfo->SubjectPublicKeyInfo;
  if (!info.Algorithm.pszObjId || std::strcmp(info.Algorithm.pszObjId, szOID_RSA_RSA) != 0) return false;
  BYTE* pub = nullptr;
  DWORD pubSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, info.PublicKey.pbData, info.PublicKey.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &pub, &pubSize)) {
    return false;
  }
  // Both blobs: BLOBHEADER, RSAPUBKEY, then the modulus (little-endian, bitlen / 8 bytes rounded up).
  constexpr std::size_t kHead = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  bool match = false;
  if (pubSize >= kHead && key.size() >= kHead) {
    RSAPUBKEY a, b;
    std::memcpy(&a, pub + sizeof(BLOBHEADER), sizeof a);
    std::memcpy(&b, key.data() + sizeof(BLOBHEADER), sizeof b);
    const std::size_t modulus = (a.bitlen + 7) / 8;
    match = a.bitlen == b.bitlen && a.pubexp == b.pubexp && pubSize >= kHead + modulus &&
            key.size() >= kHead + modulus && std::memcmp(pub + kHead, key.data() + kHead, modulus) == 0;
  }
  LocalFree(pub);
  return match;
}

std::wstring Widen(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}

// Imports the key into the certificate's container and binds it to the certificate.
bool BindKey(PCCERT_CONTEXT cert, const std::vector<BYTE>& key, const std::string& keyFile, TlsFailure& failure) {
  BYTE thumb[20];
  DWORD thumbSize = sizeof thumb;
  if (!CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, thumb, &thumbSize)) {
    failure = {TlsFailureKind::Settings, "the client certificate has no thumbprint", 0};
    return false;
  }
  std::string container = "vorirudore client key ";
  for (DWORD k = 0; k < thumbSize; ++k) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", thumb[k]);
    container += hex;
  }
  const auto fail = [&](const char* call) {
    const DWORD error = GetLastError();
    failure = {TlsFailureKind::Settings,
               "the client key in " + keyFile + " cannot be imported: " + call + " " + Hex(static_cast<long>(error)),
               0};
    return false;
  };
  HCRYPTPROV prov = 0;
  if (!CryptAcquireContextA(&prov, container.c_str(), MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, CRYPT_NEWKEYSET)) {
    if (GetLastError() != static_cast<DWORD>(NTE_EXISTS) ||
        !CryptAcquireContextA(&prov, container.c_str(), MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, 0)) {
      return fail("CryptAcquireContext");
    }
  }
  HCRYPTKEY imported = 0;
  const bool ok = CryptImportKey(prov, key.data(), static_cast<DWORD>(key.size()), 0, 0, &imported);
  if (!ok) {
    fail("CryptImportKey");
    CryptReleaseContext(prov, 0);
    return false;
  }
  CryptDestroyKey(imported);
  CryptReleaseContext(prov, 0);  // the container is written to the key store here at the latest

  std::wstring wideContainer = Widen(container);
  std::wstring provider = Widen(MS_ENH_RSA_AES_PROV_A);
  CRYPT_KEY_PROV_INFO info;
  std::memset(&info, 0, sizeof info);
  info.pwszContainerName = wideContainer.data();
  info.pwszProvName = provider.data();
  info.dwProvType = PROV_RSA_AES;
  info.dwKeySpec = AT_KEYEXCHANGE;
  if (!CertSetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, 0, &info)) {
    return fail("CertSetCertificateContextProperty");
  }
  return true;
}

// The certificate of `certFile` (its first; the others join its store as the chain) with the key of
// `keyFile` bound to it; false with `failure` filled.
bool LoadClientCertificate(const std::string& certFile, const std::string& keyFile, ClientCertificate& out,
                           TlsFailure& failure) {
  const auto fail = [&](const std::string& text) {
    failure = {TlsFailureKind::Settings, text, 0};
    Release(out);
    return false;
  };
  PemFile pem;
  if (!pem.Read(certFile)) return fail("cannot read the client certificate file " + certFile);
  out.store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!out.store) return fail("TLS cannot start: CertOpenStore " + Hex(static_cast<long>(GetLastError())));
  for (const PemBlock& b : pem.blocks) {
    if (b.label != "CERTIFICATE") continue;
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(out.store, X509_ASN_ENCODING, b.der.data(), static_cast<DWORD>(b.der.size()),
                                          CERT_STORE_ADD_USE_EXISTING, out.cert ? nullptr : &added)) {
      if (!out.cert) return fail("the client certificate in " + certFile + " cannot be decoded");
      continue;  // a broken chain certificate: the server may know the chain anyway
    }
    if (!out.cert) out.cert = added;
  }
  if (!out.cert) return fail("the client certificate file " + certFile + " holds no PEM certificate");
  std::vector<BYTE> key;
  bool ok = ReadRsaKey(keyFile, key, failure);
  if (ok && !KeyMatches(out.cert, key)) {
    failure = {TlsFailureKind::Settings,
               "the client key in " + keyFile + " does not match the certificate in " + certFile, 0};
    ok = false;
  }
  ok = ok && BindKey(out.cert, key, keyFile, failure);
  SecureZeroMemory(key.data(), key.size());
  if (!ok) Release(out);
  return ok;
}

// --- credentials ---------------------------------------------------------------------------------

struct Credentials {
  std::mutex lock;
  std::map<std::string, CredHandle> handles;              // kept for the process
  std::map<std::string, ClientCertificate> certificates;  // theirs, kept as long
};

Credentials& SharedCredentials() {
  static auto* shared = new Credentials;
  return *shared;
}

// The credentials of `settings`: the verify switch and the client certificate and key files.
bool CredentialsFor(const TlsSettings& settings, CredHandle& handle, TlsFailure& failure) {
  Credentials& shared = SharedCredentials();
  const bool withCertificate = !settings.CertFile.empty() || !settings.KeyFile.empty();
  const std::string keyFile = settings.KeyFile.empty() ? settings.CertFile : settings.KeyFile;
  const std::string key = std::string(settings.VerifyPeer ? "v" : "n") +
                          (withCertificate ? '\n' + settings.CertFile + '\n' + keyFile : std::string());
  std::lock_guard<std::mutex> guard(shared.lock);
  const auto it = shared.handles.find(key);
  if (it != shared.handles.end()) {
    handle = it->second;
    return true;
  }
  ClientCertificate client;
  if (withCertificate) {
    if (settings.CertFile.empty()) {
      failure = {TlsFailureKind::Settings, "the client key file " + keyFile + " is set without a certificate file", 0};
      return false;
    }
    if (!LoadClientCertificate(settings.CertFile, keyFile, client, failure)) return false;
  }
  SCHANNEL_CRED cred;
  std::memset(&cred, 0, sizeof cred);
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  if (client.cert) {
    cred.cCreds = 1;
    cred.paCred = &client.cert;
  }
  TimeStamp expiry;
  const SECURITY_STATUS status =
      AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr,
                                nullptr, &handle, &expiry);
  if (status != SEC_E_OK) {
    failure = {TlsFailureKind::Settings,
               client.cert ? "the client certificate in " + settings.CertFile +
                                 " cannot be used: AcquireCredentialsHandle " + Hex(status)
                           : "TLS cannot start: AcquireCredentialsHandle " + Hex(status),
               0};
    Release(client);
    return false;
  }
  shared.handles.emplace(key, handle);
  if (client.cert) shared.certificates.emplace(key, client);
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
  PemFile pem;
  if (!pem.Read(file)) return nullptr;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store) return nullptr;
  int added = 0;
  for (const PemBlock& b : pem.blocks) {
    if (b.label == "CERTIFICATE" &&
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, b.der.data(), static_cast<DWORD>(b.der.size()),
                                         CERT_STORE_ADD_USE_EXISTING, nullptr)) {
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

// Whether the server's bytes of a TLS 1.2 handshake (its plain records, up to its
// ChangeCipherSpec record) hold a CertificateRequest.
bool AsksForClientCertificate(const std::string& received) {
  const auto at = [&](std::size_t i) { return static_cast<uint8_t>(received[i]); };
  std::string messages;
  for (std::size_t p = 0; received.size() - p >= 5;) {
    const std::size_t length = static_cast<std::size_t>(at(p + 3)) << 8 | at(p + 4);
    if (received.size() - p - 5 < length || at(p) == 20) break;
    if (at(p) == 22) messages.append(received, p + 5, length);
    p += 5 + length;
  }
  for (std::size_t m = 0; messages.size() - m >= 4;) {
    if (static_cast<uint8_t>(messages[m]) == 13) return true;
    m += 4 + (static_cast<std::size_t>(static_cast<uint8_t>(messages[m + 1])) << 16 |
              static_cast<std::size_t>(static_cast<uint8_t>(messages[m + 2])) << 8 |
              static_cast<uint8_t>(messages[m + 3]));
    if (m > messages.size()) break;
  }
  return false;
}

// The name of a TLS alert a server ends a handshake with.
std::string AlertName(int alert) {
  switch (alert) {
    case 40:
      return "handshake_failure";
    case 42:
      return "bad_certificate";
    case 43:
      return "unsupported_certificate";
    case 44:
      return "certificate_revoked";
    case 45:
      return "certificate_expired";
    case 46:
      return "certificate_unknown";
    case 48:
      return "unknown_ca";
    case 116:
      return "certificate_required";
    default:
      return "alert " + std::to_string(alert);
  }
}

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
    if (recording_ && received_.size() < kRecordLimit) received_.append(buffer, static_cast<std::size_t>(n));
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
  // The server's bytes inside the handshake, up to a limit, kept to explain a refusal.
  static constexpr std::size_t kRecordLimit = 65536;
  bool recording_ = false;
  std::string received_;
};

bool SChannelSession::Handshake(const TlsSettings& settings, TlsFailure& failure) {
  const std::string where = target_.empty() ? std::string() : " (" + target_ + ")";
  bool first = true;
  bool needInput = false;
  bool askedForCertificate = false;
  recording_ = true;
  struct StopRecording {
    SChannelSession& session;
    ~StopRecording() {
      session.recording_ = false;
      std::string().swap(session.received_);
    }
  } stopRecording{*this};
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
      // The server asks for a certificate and none is set: go on without one; the server decides.
      askedForCertificate = true;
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
    } else if (byte(0) == 21 && byte(5) == 2) {
      std::string text = "the server ended the handshake with " + AlertName(byte(6));
      if (settings.CertFile.empty() && (askedForCertificate || AsksForClientCertificate(received_))) {
        text += ": it asks for a client certificate and none is set";
      }
      failure = {TlsFailureKind::Handshake, text + " (InitializeSecurityContext " + Hex(status) + ")", 0};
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
