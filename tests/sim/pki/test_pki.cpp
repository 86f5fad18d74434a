/*
 * Names the test PKI files and generates them into a folder. GenerateTestPki writes the roots file
 * from five root keys, and for each root certifies the CA key of that root's scheme. It adds the
 * faulty certificates only for root 5 and makes sure the card keys exist. Keys already in the
 * folder are loaded instead of created, so a rerun rewrites the certificates under the same keys.
 */
#include "tests/sim/pki/test_pki.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sim {
namespace {

// The fixture words CvcFaultByName accepts, apart from none.
const char* const kNegativeFaults[] = {"sig255", "trailer", "hash", "car", "extratag", "flipped"};

// Reusing an existing PEM keeps files signed earlier with this key valid.
EvpKey KeyInFolder(const std::string& dir, const std::string& name)
{
    const std::string path = PkiFile(name, dir);
    if (std::filesystem::exists(path)) return LoadPrivateKeyPem(path);
    EvpKey key = GenerateRsaKey(2048);
    SavePrivateKeyPem(key, path);
    return key;
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Uppercase, two digits per byte, no separators, in the form LoadRoots reads back.
std::string HexDigits(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace

std::string PkiDir()
{
    // A non-empty CARDSIM_PKI_DIR in the environment wins over the build-time folder.
    if (const char* dir = std::getenv("CARDSIM_PKI_DIR"); dir && *dir) return dir;
#ifdef CARDSIM_PKI_DIR
    return CARDSIM_PKI_DIR;
#else
    throw std::runtime_error("no test PKI folder: set CARDSIM_PKI_DIR");
#endif
}

std::string PkiFile(const std::string& name, const std::string& dir)
{
    return dir + "/" + name;
}

CvcScheme RootScheme(int root)
{
    // Roots 1-3 use SHA-1, roots 4 and 5 SHA-256.
    return root <= 3 ? CvcScheme::Sha1 : CvcScheme::Sha256;
}

Bytes RootCar(int root)
{
    if (root < 1 || root > kRootCount) throw std::runtime_error("no test root " + std::to_string(root));
    // The last byte is the ASCII digit of the root number.
    return Bytes{'T', 'S', 'T', 'R', 'O', 'O', 'T', static_cast<std::uint8_t>('0' + root)};
}

Bytes CaHolderReference(CvcScheme scheme)
{
    return Bytes{'T', 'S', 'T', 'C', 'A', '-', 'S', static_cast<std::uint8_t>(scheme == CvcScheme::Sha1 ? '1' : '2')};
}

std::string RootKeyFile(int root)
{
    return "root-" + std::to_string(root) + ".pem";
}
std::string CaKeyFile(CvcScheme scheme)
{
    return scheme == CvcScheme::Sha1 ? "ca-sha1.pem" : "ca-sha256.pem";
}
std::string CaCvcFile(int root)
{
    return "ca-root" + std::to_string(root) + ".cvc";
}
std::string CardKeyFile(int index)
{
    return "card-key-" + std::to_string(index) + ".pem";
}
std::string NegativeCaCvcFile(std::string_view fault)
{
    return "neg-ca-" + std::string(fault) + ".cvc";
}

void GenerateTestPki(const std::string& dir)
{
    std::ofstream roots(PkiFile(kRootsFile, dir), std::ios::trunc);
    roots << "# Test root keys of the offline card authentication, keys 1 to 5 in order:\n"
             "# reference (8 bytes), modulus, public exponent, in hexadecimal. Test use only.\n";
    // The root keys stay in memory so the certificate loop below can sign with them.
    EvpKey rootKeys[kRootCount];
    for (int root = 1; root <= kRootCount; ++root) {
        rootKeys[root - 1] = KeyInFolder(dir, RootKeyFile(root));
        roots << HexDigits(RootCar(root)) << ' ' << HexDigits(RsaModulus(rootKeys[root - 1])) << ' '
              << HexDigits(RsaPublicExponent(rootKeys[root - 1])) << '\n';
    }
    // Flushing brings a failed write to light before any certificate is built.
    if (!roots.flush()) throw std::runtime_error("cannot write the roots file in " + dir);

    for (CvcScheme scheme : {CvcScheme::Sha1, CvcScheme::Sha256}) {
        // One CA key per scheme, certified by each root of that scheme.
        const EvpKey caKey = KeyInFolder(dir, CaKeyFile(scheme));
        for (int root = 1; root <= kRootCount; ++root) {
            if (RootScheme(root) != scheme) continue;
            const Bytes content = CaCvcContent(RootCar(root), CaHolderReference(scheme), scheme, RsaModulus(caKey));
            WriteBytes(PkiFile(CaCvcFile(root), dir), BuildCvcFile(content, rootKeys[root - 1], scheme));
            // Negatives are built only under root 5, the root the negative test opens them with.
            if (root != 5) continue;
            for (const char* fault : kNegativeFaults)
                WriteBytes(PkiFile(NegativeCaCvcFile(fault), dir),
                           BuildCvcFile(content, rootKeys[root - 1], scheme, CvcFaultByName(fault)));
        }
    }
    // Card keys are only created or kept here; this function builds no certificate for them.
    for (int index = 1; index <= kCardKeyCount; ++index) KeyInFolder(dir, CardKeyFile(index));
}

} // namespace sim
