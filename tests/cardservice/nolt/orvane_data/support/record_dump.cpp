/*
 * Turns an Orvane card data record into "name=value" lines for whole-record comparisons, and
 * splits a physical-read message into its zone elements. DumpRecord walks the card fields in a
 * fixed order, then each beneficiary up to nbBeneficiaires. It goes through the Dump helper, which
 * appends to the caller's vector, and joins grouped structures into one line with blanks or "|".
 * ElementsMessage reads a zone number byte, then takes the zone's length from a fixed table, from
 * an inline byte for zone 8, or as 64 for zone 2. It reports malformed input as a gtest failure
 * rather than an error code.
 */
#include "tests/cardservice/nolt/orvane_data/support/record_dump.h"

#include <gtest/gtest.h>

#include <map>

namespace cstest {

namespace {

// Unpadded day/month/year: {1, 1, 2024} gives "1/1/2024" and {63, 63, 0} gives "63/63/0".
std::string Date(const DateOrvane& d)
{
    return std::to_string(d.jour) + "/" + std::to_string(d.mois) + "/" + std::to_string(d.annee);
}

// Holds a reference to the caller's vector, which must outlive the Dump.
class Dump {
public:
    explicit Dump(std::vector<std::string>& lignes) : lignes_(lignes) {}
    // valeur must be NUL-terminated; the line ends at its first NUL.
    void Texte(const std::string& nom, const char* valeur) { lignes_.push_back(nom + "=" + valeur); }
    // Copies exactly n bytes, for fields that are not NUL-terminated strings. Any NUL inside those
    // bytes is kept in the line.
    void Octets(const std::string& nom, const char* valeur, size_t n)
    {
        lignes_.push_back(nom + "=" + std::string(valeur, n));
    }
    void Date(const std::string& nom, const DateOrvane& d) { lignes_.push_back(nom + "=" + cstest::Date(d)); }

private:
    std::vector<std::string>& lignes_;
};

} // namespace

std::vector<std::string> DumpRecord(const DonneesCarteOrvane& d)
{
    std::vector<std::string> lignes;
    Dump s(lignes);
    lignes.push_back("nbBeneficiaires=" + std::to_string(d.nbBeneficiaires));
    s.Texte("nir", d.nir);
    s.Texte("codeRegime", d.codeRegime);
    // chiffreFamille is a single char, so it is dumped as one byte rather than read up to a NUL.
    s.Octets("chiffreFamille", &d.chiffreFamille, 1);
    s.Texte("caisseGestionnaire", d.caisseGestionnaire);
    s.Texte("centreGestionnaire", d.centreGestionnaire);
    s.Date("dateFamille", d.dateFamille);
    s.Texte("indicateursFamille", d.indicateursFamille);
    s.Texte("indicateurFamille61", d.indicateurFamille61);
    s.Texte("codeFamilleAlpha", d.codeFamilleAlpha);
    s.Texte("codeEtm", d.codeEtm);
    s.Date("dateEtm1", d.dateEtm1);
    s.Date("dateEtm2", d.dateEtm2);
    s.Date("dateEtm3", d.dateEtm3);
    for (int i = 0; i < 3; ++i) {
        const std::string at = "at" + std::to_string(i) + ".";
        s.Texte(at + "numero", d.accidentsTravail[i].numero);
        s.Texte(at + "code", d.accidentsTravail[i].code);
        s.Texte(at + "suffixe", d.accidentsTravail[i].suffixe);
    }
    s.Texte("codeAmof", d.codeAmof);
    s.Date("dateDebutAmof", d.dateDebutAmof);
    s.Date("dateFinAmof", d.dateFinAmof);
    s.Texte("nomPatronymique", d.nomPatronymique);
    s.Texte("adresse", d.adresse);
    s.Texte("rufFamille", d.rufFamille);
    s.Texte("rufAdminCarte", d.rufAdminCarte);
    // signOp is dumped over its whole array size, not up to a NUL.
    s.Octets("signOp", d.signOp, sizeof d.signOp);
    s.Texte("chiffreSignOp", d.chiffreSignOp);
    s.Date("dateSignOp", d.dateSignOp);
    s.Date("dateAdminCarte", d.dateAdminCarte);
    s.Texte("codeAdminCarte", d.codeAdminCarte);
    s.Texte("texteAdminCarte", d.texteAdminCarte);
    s.Texte("versionMapping", d.versionMapping);
    s.Texte("versionMappingSuite", d.versionMappingSuite);
    // Bounded by both the stored count and kBeneficiairesMax, so a count above the array size
    // cannot read past beneficiaires.
    for (int k = 0; k < d.nbBeneficiaires && k < kBeneficiairesMax; ++k) {
        const DonneesBeneficiaire& b = d.beneficiaires[k];
        const std::string p = "b" + std::to_string(k) + ".";
        // indicateur1 and indicateur2, a blank, then indicateursIdentite: "1", "0" and "0000" give
        // "10 0000".
        s.Texte(p + "indicateurs", (std::string(b.indicateur1) + b.indicateur2 + " " + b.indicateursIdentite).c_str());
        s.Texte(p + "codeEtmBeneficiaire", b.codeEtmBeneficiaire);
        s.Date(p + "dateNaissance", b.dateNaissance);
        s.Texte(p + "rangQualite", (std::string(b.rang) + b.qualite).c_str());
        s.Date(p + "dateIdentite1", b.dateIdentite1);
        s.Date(p + "dateIdentite2", b.dateIdentite2);
        s.Date(p + "dateIdentite3", b.dateIdentite3);
        s.Date(p + "dateIdentite4", b.dateIdentite4);
        s.Texte(p + "prenom", b.prenom);
        s.Texte(p + "nom", b.nom);
        s.Texte(p + "indicateursMutuelle", b.indicateursMutuelle);
        s.Texte(p + "droitsMutuelle", b.droitsMutuelle);
        s.Texte(p + "numeroMutuelle", b.numeroMutuelle);
        s.Date(p + "dateMutuelle", b.dateMutuelle);
        // Each of the two complementary ETM items becomes "code start end", for example "03
        // 1/1/2020 31/12/2030".
        for (int i = 0; i < 2; ++i) {
            const EtmComplementaire& e = b.etmComplementaire[i];
            s.Texte(p + "etm" + std::to_string(i),
                    (std::string(e.code) + " " + cstest::Date(e.debut) + " " + cstest::Date(e.fin)).c_str());
        }
        s.Texte(p + "nirCertifie", b.nirCertifie);
        s.Date(p + "dateNirCertifie", b.dateNirCertifie);
        const DonneesAmc& a = b.amc;
        // The twelve AMC fields are joined with "|". An empty field leaves two pipes side by side,
        // so field positions stay fixed.
        s.Texte(p + "amc", (std::string(a.identifiant) + "|" + a.libelle + "|" + a.reference + "|" + a.code + "|" +
                            cstest::Date(a.debut) + "|" + cstest::Date(a.fin) + "|" + a.lettres + "|" + a.codeService +
                            "|" + a.texte + "|" + a.indicateur + "|" + a.indicateurSuite + "|" + a.complement)
                               .c_str());
        const MutuelleComplementaire& m = b.mutuelleComplementaire;
        s.Texte(p + "mutuelleComplementaire",
                (std::string(m.code) + "|" + cstest::Date(m.debut) + "|" + cstest::Date(m.fin) + "|" + m.indicateur +
                 "|" + m.texte + "|" + m.suffixe)
                    .c_str());
        s.Texte(p + "codeAmob", b.codeAmob);
        s.Date(p + "dateDebutAmob", b.dateDebutAmob);
        s.Date(p + "dateFinAmob", b.dateFinAmob);
        s.Texte(p + "rufAmo", (std::string(b.rufAmo.indicateur) + "|" + b.rufAmo.texte).c_str());
        s.Texte(p + "rufAmc", b.rufAmc);
    }
    return lignes;
}

// Walks [debut, fin) of message. Each element is one zone-number byte followed by that zone's
// characters. The result stops at the first malformed element.
std::vector<ElementMessage> ElementsMessage(const uint8_t* message, uint32_t debut, uint32_t fin)
{
    static const std::map<int, size_t> kLongueurs = {{0, 91},  {1, 23},   {3, 73},  {6, 27},  {7, 21},  {9, 36},
                                                     {10, 37}, {11, 18},  {12, 18}, {13, 60}, {14, 99}, {15, 55},
                                                     {16, 30}, {17, 115}, {18, 10}, {51, 4},  {52, 62}, {53, 33}};
    std::vector<ElementMessage> elements;
    for (uint32_t i = debut; i < fin;) {
        const int zone = message[i++];
        size_t longueur = 0;
        // Zone 8 has no fixed length: the byte after the zone number gives it, so its element
        // takes two header bytes.
        if (zone == 8) {
            longueur = message[i++];
        } else if (zone == 2) {
            longueur = 64; // the tests read unprotected
        } else {
            const auto connue = kLongueurs.find(zone);
            // A zone missing from the table cannot be skipped because its length is unknown, so
            // parsing stops and the elements read so far are returned.
            if (connue == kLongueurs.end()) {
                ADD_FAILURE() << "unknown zone " << zone << " in the message at " << i - 1;
                return elements;
            }
            longueur = connue->second;
        }
        // Checked against fin, not the buffer size. With debut 0 and fin 10, zone 51 at offset 0
        // needs bytes 1 to 4, and 1 + 4 = 5 ≤ 10 passes.
        if (i + longueur > fin) {
            ADD_FAILURE() << "zone " << zone << " runs past the message's end";
            return elements;
        }
        // The characters are copied as they are, NULs included.
        elements.push_back({zone, std::string(reinterpret_cast<const char*>(message + i), longueur)});
        i += static_cast<uint32_t>(longueur);
    }
    return elements;
}

} // namespace cstest
