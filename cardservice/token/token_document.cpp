/*
 * Builds the XML token in the caller's buffer of kTailleJeton bytes. The full document holds a
 * professional block (skipped under MASK_SANS_CPS), the insured block, up to
 * kMaxBeneficiairesJeton beneficiary blocks, and a card block carrying a certificate taken from
 * the cryptogram; the reduced one holds only the card numbers. Both write through RedacteurXml:
 * Balise takes fixed markup and Valeur takes record fields. Terminer wipes the buffer when the
 * writer ran out of room, so the caller gets either a whole document or an empty one.
 */
#include "cardservice/token/token_document.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "cardservice/token/token_values.h"
#include "cardservice/token/xml_writer.h"

namespace {

constexpr std::string_view kEntete = "<?xml version='1.0' encoding='ISO-8859-1'?><jeton>";

// Fixed text: every activity field is "null" and the logical number never changes.
constexpr std::string_view kActivite =
    "<infos_activite noLogique='IDNUMLOGIQUE0001'><mode value='null'/><statut value='null'/>"
    "<secteur value='null'/><typeStructure value='null'/><idStructure value='null'/>"
    "<cleIdStructure value='null'/><raisonSociale value='null'/><idFacturation value='null'/>"
    "<cleIdFacturation value='null'/><idRemplacant value='null'/><cleIdRemplacant value='null'/>"
    "<codeConvention value='null'/><codeSpecialite value='null'/><codeZone value='null'/></infos_activite>";

// Certificate length in bytes: 8 normally and 16 when cleGeneration2 is 1, giving 16 or 32 text
// characters.
constexpr std::size_t kOctetsCertificat = 8;
constexpr std::size_t kOctetsCertificatGeneration2 = 16;

// A text field of the record: at most `maximum` characters, never past the field.
template <std::size_t N>
std::string_view Champ(const char (&champ)[N], std::size_t maximum = N)
{
    // Bounded by the smaller of `maximum` and the array size, so the field needs no terminator. A
    // char[20] holding 16 digits, read with maximum 13, yields 13 characters.
    return std::string_view(champ, strnlen(champ, maximum < N ? maximum : N));
}

// A one-character value; a zero byte is an empty value, never a NUL in the text.
std::string_view Caractere(const char& caractere)
{
    return std::string_view(&caractere, caractere == '\0' ? 0 : 1);
}

// In a beneficiary element an empty text is written "null".
std::string_view OuNull(std::string_view texte)
{
    // Used only in beneficiary elements; insured fields are written empty instead.
    return texte.empty() ? std::string_view("null") : texte;
}

// Card types 1 and 3 give "0D", type 2 gives "0E", and any other type gives "00".
const char* TypeMasque(std::uint16_t typeCarte)
{
    if (typeCarte == 1 || typeCarte == 3) return "0D";
    if (typeCarte == 2) return "0E";
    return "00";
}

// Types 1 and 2 give '1', type 3 gives '2', and any other type gives '0'. The card block uses this
// value for typeCarteOrvane and modeUseSecure, and to decide whether nomCleMere is written.
char Generation(std::uint16_t typeCarte)
{
    if (typeCarte == 1 || typeCarte == 2) return '1';
    if (typeCarte == 3) return '2';
    return '0';
}

void BlocProfessionnel(RedacteurXml& xml, const DonneesJeton& donnees)
{
    xml.Balise("<infos_ps><typeCartePS value='null'/><idPS value='");
    xml.Valeur(Champ(donnees.identifiantPs));
    xml.Balise("'/><typeIdPS value='");
    xml.Valeur(Caractere(donnees.typeIdentificationPs));
    xml.Balise("'/><cleIdPS value='null'/><codeCivPS value='null'/><nomPS value='null'/>"
               "<prenomPS value='null'/></infos_ps>");
    xml.Balise(kActivite);
}

void BlocAssure(RedacteurXml& xml, const DonneesJeton& donnees)
{
    // The key stays empty when there is no NIR, so cleNIR is then written as an empty value.
    char cleNir[3] = {};
    if (donnees.nir[0] != '\0') CalculerCleNir(donnees.nir, cleNir);
    xml.Balise("<infos_assure><typeCarte value='null'/><noSerie value='");
    xml.Valeur(Champ(donnees.noSerie));
    xml.Balise("'/><dateFinValidite value='null'/><nir value='");
    xml.Valeur(Champ(donnees.nir, 13));
    xml.Balise("'/><cleNIR value='");
    xml.Valeur(Champ(cleNir, 2));
    xml.Balise("'/><codeRegime value='");
    xml.Valeur(Champ(donnees.codeRegime, 2));
    xml.Balise("'/><caisseGestionnaire value='");
    xml.Valeur(Champ(donnees.caisseGestionnaire, 3));
    xml.Balise("'/><centreGestionnaire value='");
    xml.Valeur(Champ(donnees.centreGestionnaire, 4));
    xml.Balise("'/><codeGestion value='null'/></infos_assure>");
}

void BlocBeneficiaire(RedacteurXml& xml, const BeneficiaireJeton& beneficiaire, std::string_view nomPatronymique)
{
    // The certified NIR is read to at most 13 characters. Its key is computed only when the NIR is
    // present; otherwise both are written "null".
    const std::string_view nirCertifie = Champ(beneficiaire.nirCertifie, 13);
    char cle[3] = {};
    if (!nirCertifie.empty()) CalculerCleNir(beneficiaire.nirCertifie, cle);
    char date[32];
    // Year, month and day followed by "0000": 7 March 1985 gives "198503070000".
    std::snprintf(date, sizeof date, "%04u%02u%02u0000", static_cast<unsigned>(beneficiaire.dateNaissance.annee),
                  static_cast<unsigned>(beneficiaire.dateNaissance.mois),
                  static_cast<unsigned>(beneficiaire.dateNaissance.jour));

    xml.Balise("<infos_beneficiaire nirCertifie='");
    xml.Valeur(OuNull(nirCertifie));
    xml.Balise("'><nom value='");
    xml.Valeur(OuNull(Champ(beneficiaire.nom)));
    xml.Balise("'/><nomPatronymique value='");
    xml.Valeur(OuNull(nomPatronymique));
    xml.Balise("'/><prenom value='");
    xml.Valeur(OuNull(Champ(beneficiaire.prenom)));
    xml.Balise("'/><cleNirCertifie value='");
    xml.Valeur(OuNull(Champ(cle, 2)));
    xml.Balise("'/><dateCertifNIR value='null'/><dateNaissance value='");
    xml.Balise(date);
    xml.Balise("'/><rang value='");
    xml.Valeur(Caractere(beneficiaire.rang));
    xml.Balise("'/><qualite value='");
    xml.Valeur(Caractere(beneficiaire.qualite));
    xml.Balise("'/></infos_beneficiaire>");
}

void NumerosCarte(const DonneesJeton& donnees, char numEncarteur[16], char serieInterne[9])
{
    // At least four decimal digits: 42 gives "0042".
    std::snprintf(numEncarteur, 16, "%04u", static_cast<unsigned>(donnees.numEncarteur));
    ReconditionnerNumSerie(donnees.numApplication, donnees.noSerieInterne, serieInterne);
}

void BlocCarte(RedacteurXml& xml, const DonneesJeton& donnees, const char* certificat)
{
    const char generation[2] = {Generation(donnees.typeCarte), '\0'};
    // Only the low byte of natureCarte is kept; zero yields an empty value.
    const char nature = static_cast<char>(donnees.natureCarte & 0xFF);
    char numApplication[16];
    // Four uppercase hex digits: 0x1A2 gives "01A2".
    std::snprintf(numApplication, sizeof numApplication, "%04X", static_cast<unsigned>(donnees.numApplication));
    char numEncarteur[16];
    char serieInterne[9];
    NumerosCarte(donnees, numEncarteur, serieInterne);

    xml.Balise("<infos_carte_orvane><typeMasque value='");
    xml.Balise(TypeMasque(donnees.typeCarte));
    xml.Balise("'/><nature value='");
    xml.Valeur(Caractere(nature));
    xml.Balise("'/><typeCarteOrvane value='");
    xml.Balise(generation);
    xml.Balise("'/><numApplication value='");
    xml.Balise(numApplication);
    xml.Balise("'/><numEncarteur value='");
    xml.Balise(numEncarteur);
    xml.Balise("'/><noSerieInterne value='");
    xml.Balise(serieInterne);
    xml.Balise("'/><certificat value='");
    xml.Balise(certificat);
    // Only generation-2 cards (type 3) carry nomCleMere, placed before modeUseSecure.
    if (generation[0] == '2') {
        xml.Balise("'/><nomCleMere value='");
        xml.Valeur(Champ(donnees.nomCleMere));
    }
    xml.Balise("'/><modeUseSecure value='");
    xml.Balise(generation);
    xml.Balise("'/></infos_carte_orvane>");
}

// The end of a builder: an incomplete document never leaves the buffer.
LibKarvoErrorCode Terminer(const LibKarvoContext* contexte, const char* nom, const RedacteurXml& xml, char* sortie)
{
    // Plein() reports that something did not fit. The buffer is then zeroed and
    // KARVO_ERR_COMPRESSION_JETON is returned.
    const LibKarvoErrorCode resultat = xml.Plein() ? KARVO_ERR_COMPRESSION_JETON : KARVO_OK;
    if (resultat != KARVO_OK) std::memset(sortie, 0, kTailleJeton);
    TracerSortie(contexte, nom, resultat);
    return resultat;
}

} // namespace

LibKarvoErrorCode GenererJeton(const LibKarvoContext* contexte, const DonneesJeton& donnees, char* sortie)
{
    // Zeroed first, so the early return below also leaves an empty buffer.
    std::memset(sortie, 0, kTailleJeton);
    const std::size_t octetsCertificat = donnees.cleGeneration2 == 1 ? kOctetsCertificatGeneration2 : kOctetsCertificat;
    // The cryptogram must hold at least the certificate bytes and at most
    // kTailleCryptogrammeJeton. A 12-byte cryptogram with a generation-2 key is rejected.
    if (donnees.longueurCryptogramme < octetsCertificat || donnees.longueurCryptogramme > kTailleCryptogrammeJeton) {
        TracerSortie(contexte, "GenererJeton", KARVO_ERR_SIGNATURE_ORVANE);
        return KARVO_ERR_SIGNATURE_ORVANE;
    }
    char certificat[2 * kOctetsCertificatGeneration2 + 1];
    // Bytes 0 through octetsCertificat − 1 of the cryptogram become the certificate text. The
    // buffer holds two characters for each of up to 16 bytes, plus the terminator.
    ConvertirHexa(donnees.cryptogramme, certificat, 0, static_cast<int>(octetsCertificat) - 1);

    RedacteurXml xml(sortie, kTailleJeton);
    xml.Balise(kEntete);
    if ((donnees.masque & MASK_SANS_CPS) == 0) BlocProfessionnel(xml, donnees);
    BlocAssure(xml, donnees);
    const std::string_view nomPatronymique = Champ(donnees.nomPatronymique);
    // The count is capped at kMaxBeneficiairesJeton, and zero or a negative count writes no
    // beneficiary block.
    const int nombre =
        donnees.nbBeneficiaires < kMaxBeneficiairesJeton ? donnees.nbBeneficiaires : kMaxBeneficiairesJeton;
    // Every beneficiary is given the same nomPatronymique from the record.
    for (int i = 0; i < nombre; ++i) BlocBeneficiaire(xml, donnees.beneficiaires[i], nomPatronymique);
    BlocCarte(xml, donnees, certificat);
    xml.Balise("</jeton>");
    return Terminer(contexte, "GenererJeton", xml, sortie);
}

// The cryptogram length is not checked here; only the two card numbers are written.
LibKarvoErrorCode GenererJetonReduit(const LibKarvoContext* contexte, const DonneesJeton& donnees, char* sortie)
{
    char numEncarteur[16];
    char serieInterne[9];
    NumerosCarte(donnees, numEncarteur, serieInterne);

    RedacteurXml xml(sortie, kTailleJeton);
    std::memset(sortie, 0, kTailleJeton);
    xml.Balise(kEntete);
    xml.Balise("<infos_carte_orvane><numEncarteur value='");
    xml.Balise(numEncarteur);
    xml.Balise("'/><noSerieInterne value='");
    xml.Balise(serieInterne);
    xml.Balise("'/></infos_carte_orvane></jeton>");
    return Terminer(contexte, "GenererJetonReduit", xml, sortie);
}
