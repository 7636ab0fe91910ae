// The cipher library's process-wide state: open or closed, the source of unique nonces and
// trace identifiers, and key fingerprints.
#include "Vaultix.h"
#include "VaultixCore.h"

#include <sodium.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> g_bOpen{false};

// A nonce is a random per-process prefix and a counter: drawing 24 random bytes for every
// message costs a system call, which would double the price of an enciphered trace message.
constexpr std::size_t kPrefixLength = vaultix::kNonceLength - sizeof(std::uint64_t);
unsigned char g_aucPrefix[kPrefixLength];
std::atomic<std::uint64_t> g_uiCounter{0};
std::once_flag g_oForkHandlerOnce;
int g_iForkHandlerResult = -1;

std::once_flag g_oSipKeyOnce;
unsigned char g_aucSipKey[crypto_shorthash_KEYBYTES];
struct C_FingerprintCache {
    bool m_bValid = false;
    unsigned char m_aucTag[crypto_shorthash_BYTES] = {};
    unsigned char m_aucFingerprint[vaultix::kFingerprintLength] = {};
};
thread_local C_FingerprintCache t_oCache;

void DrawPrefix() {
    randombytes_buf(g_aucPrefix, sizeof g_aucPrefix);
}

} // namespace

namespace vaultix {

bool IsOpen() {
    return g_bOpen.load(std::memory_order_acquire);
}

int CheckCall(const unsigned char* i_pKey, int i_iKeyLength) {
    if (!IsOpen()) {
        return kClosed;
    }
    if (i_pKey == nullptr || i_iKeyLength != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
        return kInvalidArgument;
    }
    return kOk;
}

void NextNonce(unsigned char* o_pNonce) {
    std::uint64_t uiCount = g_uiCounter.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kPrefixLength; ++i) {
        o_pNonce[i] = g_aucPrefix[i];
    }
    for (std::size_t i = 0; i < sizeof uiCount; ++i) {
        o_pNonce[kPrefixLength + i] = static_cast<unsigned char>(uiCount >> (8 * i));
    }
}

void Fingerprint(const unsigned char* i_pKey, unsigned char* o_pFingerprint) {
    // BLAKE2b costs about as much as enciphering a trace message, and a trace uses one key: the
    // last fingerprint is kept per thread, found again by a keyed SipHash of the key (with a
    // random per-process key, so that what the cache holds says nothing of the key).
    std::call_once(g_oSipKeyOnce, [] {
        if (sodium_init() >= 0) {
            randombytes_buf(g_aucSipKey, sizeof g_aucSipKey);
        }
    });
    unsigned char aucTag[crypto_shorthash_BYTES];
    crypto_shorthash(aucTag, i_pKey, crypto_aead_xchacha20poly1305_ietf_KEYBYTES, g_aucSipKey);
    if (!t_oCache.m_bValid || std::memcmp(t_oCache.m_aucTag, aucTag, sizeof aucTag) != 0) {
        unsigned char aucHash[crypto_generichash_BYTES];
        crypto_generichash(aucHash, sizeof aucHash, i_pKey,
                           crypto_aead_xchacha20poly1305_ietf_KEYBYTES, nullptr, 0);
        std::memcpy(t_oCache.m_aucTag, aucTag, sizeof aucTag);
        std::memcpy(t_oCache.m_aucFingerprint, aucHash, kFingerprintLength);
        t_oCache.m_bValid = true;
    }
    std::memcpy(o_pFingerprint, t_oCache.m_aucFingerprint, kFingerprintLength);
}

} // namespace vaultix

extern "C" {

int newVaultixTraceId(unsigned char o_aucTraceId[VAULTIX_TRACE_ID_LENGTH]) {
    if (o_aucTraceId == nullptr) {
        return vaultix::kInvalidArgument;
    }
    if (!vaultix::IsOpen()) {
        return vaultix::kClosed;
    }
    randombytes_buf(o_aucTraceId, VAULTIX_TRACE_ID_LENGTH);
    return vaultix::kOk;
}

int isVaultixOpen(void) {
    return vaultix::IsOpen() ? 1 : 0;
}

int openVaultix(void) {
    if (sodium_init() < 0) {
        return vaultix::kClosed;
    }
    // A forked child inherits prefix and counter: without a fresh prefix it would repeat the
    // parent's next nonces. getpid on every call would cost a system call, so the child is told.
    std::call_once(g_oForkHandlerOnce,
                   [] { g_iForkHandlerResult = pthread_atfork(nullptr, nullptr, DrawPrefix); });
    if (g_iForkHandlerResult != 0) {
        return vaultix::kClosed;
    }
    if (!vaultix::IsOpen()) {
        DrawPrefix();
        g_bOpen.store(true, std::memory_order_release);
    }
    return vaultix::kOk;
}

int closeVaultix(void) {
    g_bOpen.store(false, std::memory_order_release);
    return vaultix::kOk;
}

} // extern "C"
