// The Orvane card of generation 2: an IAS chip (class 00) with a small file system,
// keys in security environments and the generation-1-compatible file "ORVANE 1".
//
// Files: MF 3F00 (DF name `mf_name`) holding EF-DIR 2F00 and the Orvane DF 5000
// (name D2 50 00 00 02 "ORVANE"), which holds EF-INFOTECH 2001, "ORVANE 1" 2002, the
// CA certificate 2003 and the card certificate 2004.
//
// Fixture keys (top level; hex bytes unless said):
//   family = orvane2
//   atr = 3B E5 00 00 00 80 09 EA 90 00
//   serial = 00 11 22 33 44 55 66 77   logical serial number (GET DATA 02 5A)
//   card_type = F0                      F0 real, D2 test, E1 demo (GET DATA DF 48)
//   issuer = 0123                       four BCD digits at bytes 25-26 of GET DATA 9F 7F
//   mf_name = "TEST-MF"                 text
//   infotech_key = 01 01                cache key and mapping version
//   infotech_date = 20 24 01 15         update date
//   ef_dir = ...                        EF-DIR content (default: the Orvane record)
//   orvane1_size = 3956                 decimal size of "ORVANE 1"
//   force_select = yes                  the Orvane DF also answers to A0 00 00 02 43 "ORVANE2"
//   scheme = sha256                     sha256 (AUTASYM2, CVC-CA-2, CVCCARD2) or sha1
//   pki_root = 4                        decimal: the root whose CA certificate the card holds
//   card_key = 1                        decimal: the card key of the test PKI pool
//   auth_id = 02 10, auth_se = 03       the authentication key's object and environment
//   auth_pss_salt = 32                  decimal; 20 makes a signature verifiers refuse
//   ca_cvc_file = neg-ca-trailer.cvc    optional: a CA certificate file of the test PKI
//   card_cvc_fault = none               sig255, trailer, hash, car, extratag, flipped
// `[key NAME]` sections give symmetric keys: id (2 bytes), se, aes (16 bytes),
// cryptogram_length (decimal, 8 or 16), mother (text: the mother key name).
// `[zone N]` and `[beneficiary K]` sections fill "ORVANE 1" (tests/sim/orvane1/zone_encoder.h).
#pragma once

#include <string>
#include <vector>

#include "tests/sim/card_image.h"
#include "tests/sim/card_simulator.h"
#include "tests/sim/pki/crypto.h"

namespace sim {

class Orvane2Card : public CardSimulator {
public:
    explicit Orvane2Card(const CardImage& image);

    // The content of a file by identifier (empty when there is none), for tests.
    Bytes FileContent(std::uint16_t fid) const;

protected:
    Bytes Process(const Bytes& command) override;
    void ResetVolatileState() override;

private:
    struct File {
        std::uint16_t fid;
        std::vector<Bytes> names; // DF names (a DF may answer to more than one)
        int parent;               // index in files_, -1 for the MF
        bool isDf;
        Bytes content;
    };
    struct Key {
        std::string name;
        std::uint8_t id[2];
        std::uint8_t se;
        Bytes aes; // symmetric keys
        std::size_t cryptogramLength = 16;
        std::string mother;
        EvpKey rsa; // the authentication key
    };

    Bytes Select(const Bytes& command);
    Bytes ReadBinary(const Bytes& command);
    Bytes GetResponse(const Bytes& command);
    Bytes GetData(const Bytes& command);
    Bytes GetDataSdo(const Bytes& command);
    Bytes ManageSecurityEnvironment(const Bytes& command);
    Bytes ComputeChecksum(const Bytes& command);
    Bytes InternalAuthenticate(const Bytes& command);

    Bytes AnswerWithData(const Bytes& data, std::size_t le) const;
    Bytes Pending(Bytes data);
    int Child(int df, std::uint16_t fid) const;
    Bytes ControlParameters(int file) const;
    const Key* KeyInOrvaneDf(std::uint8_t c, std::uint8_t r) const;

    Bytes serial_;
    std::uint8_t cardType_;
    Bytes cplc_;
    int pssSalt_;
    std::vector<File> files_;
    int orvaneDf_;
    std::vector<Key> keys_;

    // volatile state
    int currentDf_ = 0;
    int currentEf_ = -1;
    int currentKey_ = -1;
    Bytes pending_;
};

} // namespace sim
