// V2_AuthentificationOffline: the card proves, without a server, that it holds a key
// certified through the card scheme's roots.
#include <string.h>

#include <vector>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/orvane2/cvc_chain.h"
#include "cardaccess/orvane2/ef_infotech.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/ias_selections.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/orvane2/orvane2_operations.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "trace/category.h"

namespace {

// Per-scheme parameters: the names of the directory entries for the authority certificate, the
// card certificate and the authentication key, plus the internal authentication's P1 and a hash
// trace. Each name is 8 characters, with "CVC-CA  " padded with spaces.
struct Schema {
    SchemaCvc schema;
    const char* nomCvcAc;
    const char* nomCvcCarte;
    const char* nomCleAuthentification;
    uint8_t p1AuthentificationInterne;
    const char* traceCondense;
};

// Authentifie picks the SHA-256 scheme only when EstAuthAsymetrique returns 1. Any other value
// uses SHA-1.
const Schema kSchemaSha256{SchemaCvc::Sha256, "CVC-CA-2", "CVCCARD2", "AUTASYM2", 0x00, "\tINFO = SHA2"};
const Schema kSchemaSha1{SchemaCvc::Sha1, "CVC-CA  ", "CVC-CARD", "AUT-ASYM", 0x02, "\tINFO = SHA1"};

CodeRetourBrimsel LitFichier(uint16_t num_lect, uint16_t taille, std::vector<uint8_t>& fichier)
{
    // Zero-filled to the entry's length before the block read from offset 0, so the vector's size
    // is the certificate's size.
    fichier.assign(taille, 0);
    return LectureBinaireParBlocs(num_lect, 0, taille, fichier.data());
}

// Selects the authority certificate's application and EF from its descriptor, then reads the file.
// It loads the root keys and opens the certificate against them, and the resulting key is what
// VerificationCvcCarte needs.
CodeRetourBrimsel VerificationCvcAc(uint16_t num_lect, const Schema& schema, const uint8_t* descripteur,
                                    uint8_t typeCarte, uint16_t taille, CleCvc* cleAc)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "\tINFO = S\xE9lection du fichier contenant le CVC de l'AC interm\xE9"
                 "diaire dans la carte");
    // A failed selection leaves another file current, whose bytes must not be read
    // as the certificate.
    CodeRetourBrimsel resultat = SelectionParDescripteur(num_lect, descripteur);
    if (resultat != BRIM_OK) return resultat;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "\tINFO = Lecture du fichier contenant le CVC de l'AC interm\xE9"
                 "diaire dans la carte");
    std::vector<uint8_t> fichier;
    resultat = LitFichier(num_lect, taille, fichier);
    // Emitted after the read whatever its outcome, before a read error is returned.
    TraceBrimsel(num_lect, LOG4C_PRIORITY_INFO, "%s", schema.traceCondense);
    if (resultat != BRIM_OK) return resultat;
    ClesRacines racines;
    // Root keys that cannot be loaded make the chain unverifiable, so this returns the certificate
    // error.
    if (!ChargeClesRacines(num_lect, racines)) return BRIM_ERR_CVC;
    return OuvreCvcAc(schema.schema, fichier.data(), fichier.size(), typeCarte, racines, cleAc);
}

CodeRetourBrimsel VerificationCvcCarte(uint16_t num_lect, const Schema& schema, const uint8_t* descripteur,
                                       uint16_t taille, const CleCvc& cleAc, CleCvc* cleCarte)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "\tINFO = S\xE9lection du fichier contenant le CVC de la cl\xE9 d'authentification de la carte");
    // The application stays the one selected for the authority's certificate.
    CodeRetourBrimsel resultat = SelectionIas(num_lect, 0x02, 0x0C, 2, descripteur + 3, nullptr, nullptr);
    if (resultat != BRIM_OK) return resultat;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "\tINFO = Lecture du fichier contenant le CVC de la cl\xE9 d'authentification de la carte");
    std::vector<uint8_t> fichier;
    resultat = LitFichier(num_lect, taille, fichier);
    if (resultat != BRIM_OK) return resultat;
    // The card certificate is opened with the authority key from the previous step, not with the
    // roots.
    return OuvreCvcCarte(schema.schema, fichier.data(), fichier.size(), cleAc, cleCarte);
}

// Order matters. First the serial number and card type are read. Next all three entries are looked
// up before any file is read. Then the chain is verified, the key's environment restored and the
// card authenticated. Each failure returns at once.
CodeRetourBrimsel Authentifie(uint16_t num_lect, const uint8_t* defi1, const uint8_t* defi2)
{
    uint8_t numeroSerie[8];
    CodeRetourBrimsel resultat = NumSerieLogiqueV2(num_lect, numeroSerie);
    if (resultat != BRIM_OK) return resultat;
    uint8_t typeCarte = 0;
    resultat = LectureTypeCarteV2(num_lect, &typeCarte);
    if (resultat != BRIM_OK) return resultat;

    const Schema& schema = EstAuthAsymetrique(num_lect) == 1 ? kSchemaSha256 : kSchemaSha1;
    uint8_t descripteurAc[kTailleDescripteur], descripteurCarte[kTailleDescripteur];
    uint16_t tailleAc = 0, tailleCarte = 0;
    resultat = RechercheEntree(num_lect, schema.nomCvcAc, descripteurAc, &tailleAc);
    if (resultat != BRIM_OK) return resultat;
    resultat = RechercheEntree(num_lect, schema.nomCvcCarte, descripteurCarte, &tailleCarte);
    if (resultat != BRIM_OK) return resultat;
    uint8_t tag = 0;
    resultat = RechercheEntreeCle(num_lect, schema.nomCleAuthentification, &tag);
    if (resultat != BRIM_OK) return resultat;
    // The authentication key's entry must carry kTagEntreeCle. Any other tag returns the
    // certificate error before any certificate is read.
    if (tag != kTagEntreeCle) return BRIM_ERR_CVC;
    uint8_t environnement = 0;
    // The same key entry gives the security environment number restored before the internal
    // authentication.
    resultat = RechercheEntreeOctet(num_lect, schema.nomCleAuthentification, &environnement);
    if (resultat != BRIM_OK) return resultat;

    CleCvc cleAc, cleCarte;
    resultat = VerificationCvcAc(num_lect, schema, descripteurAc, typeCarte, tailleAc, &cleAc);
    if (resultat != BRIM_OK) return resultat;
    resultat = VerificationCvcCarte(num_lect, schema, descripteurCarte, tailleCarte, cleAc, &cleCarte);
    if (resultat != BRIM_OK) return resultat;

    // The key's environment is restored in the DF the certificate reads left selected.
    resultat = RestaurationEnvironnementSecurite(num_lect, environnement);
    if (resultat != BRIM_OK) return resultat;
    uint8_t signature[kTailleReponseIas];
    uint16_t tailleSignature = 0;
    // P1 comes from the scheme, 0x00 for SHA-256 and 0x02 for SHA-1. The first challenge is sent
    // with length kTailleDefi, and the card's signature lands in a response-sized buffer.
    resultat = AuthentificationInterne(num_lect, schema.p1AuthentificationInterne, defi1, kTailleDefi, defi2, signature,
                                       &tailleSignature);
    if (resultat != BRIM_OK) return resultat;
    // The signature is checked with the card key taken from the verified chain, over both
    // challenges.
    return VerifieSignatureCarte(schema.schema, cleCarte, defi1, defi2, signature, tailleSignature);
}

} // namespace

CodeRetourBrimsel AuthentificationOfflineV2(uint16_t num_lect, const uint8_t defi1[8], const uint8_t defi2[8])
{
    // Both challenges are required. A null one is refused before any card exchange.
    if (!defi1 || !defi2) return BRIM_ERR_PARAMETRE;
    const CodeRetourBrimsel resultat = Authentifie(num_lect, defi1, defi2);
    // A missing EF-INFOTECH entry means the chain cannot be built.
    return resultat == BRIM_ERR_EF_INFOTECH ? BRIM_ERR_CVC : resultat;
}
