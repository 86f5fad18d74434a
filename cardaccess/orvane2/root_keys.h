// The card scheme's five root keys, which certify the intermediate authorities of the
// offline authentication: keys 1 to 3 serve the SHA-1 scheme, keys 4 and 5 the
// SHA-256 scheme. They are trust anchors supplied by the deployment, read from the
// file named by the setting `roots_file` of section [brimsel]:
//
//   # comment lines start with '#'; blank lines are ignored
//   <reference: 8 bytes, 16 hex digits> <modulus: 256 bytes, 512 hex digits> <exponent: 1 to 4 bytes>
//
// exactly five key lines, for keys 1 to 5 in order, fields separated by blanks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

constexpr size_t kNombreClesRacines = 5;
constexpr size_t kTailleModuleRacine = 256;
constexpr const char* kSectionReglages = "brimsel";
constexpr const char* kReglageFichierRacines = "roots_file";

struct CleRacine {
    uint8_t reference[8];
    uint8_t module[kTailleModuleRacine];
    uint8_t exposant[4];
    size_t tailleExposant;
};

using ClesRacines = std::array<CleRacine, kNombreClesRacines>;

// Reads the file at `chemin`. False, with `raison` saying why, when it cannot be read
// or does not hold exactly five well-formed key lines.
bool LitFichierClesRacines(const std::string& chemin, ClesRacines& cles, std::string& raison);

// The roots of the file the setting names. False when the setting is missing or empty
// or the file is unusable; the reason is traced at ERROR in "BRIMSEL". The path is
// resolved and checked once (platform/trusted_file.h), then the resolved file is opened
// without following a link or waiting, and judged again on the descriptor it is read from.
bool ChargeClesRacines(uint16_t num_lect, ClesRacines& cles);

// Runs `hook` right after the check of every ChargeClesRacines, before its read when there
// is one, until it is cleared (nullptr), so that tests can change the file at the worst moment.
void SetRootKeysReadHookForTests(void (*hook)(void* data), void* data);
