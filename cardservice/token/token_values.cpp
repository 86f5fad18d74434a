/*
 * Derives the card values the token documents show and turns a token request's challenge into
 * bytes. CalculerCleNir and ReconditionnerNumSerie read fixed-size card fields and write
 * fixed-size text, and ConvertirHexa writes the serial number's hexadecimal digits.
 * PreparerSignatureAlea checks each character pair of the challenge before it stores the byte.
 */
#include "cardservice/token/token_values.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kLongueurNir = 13;
constexpr std::size_t kLongueurMaxAlea = 264;

// The leading decimal digits of text[0..longueur) as a number.
long LireNombre(const char* texte, std::size_t longueur)
{
    long valeur = 0;
    // Stops at the first non-digit, so an empty or non-numeric text gives 0.
    for (std::size_t i = 0; i < longueur && texte[i] >= '0' && texte[i] <= '9'; ++i)
        valeur = valeur * 10 + (texte[i] - '0');
    return valeur;
}

char ChiffreHexa(unsigned valeur)
{
    return "0123456789ABCDEF"[valeur & 0x0F];
}

int ValeurCaractereAlea(char caractere)
{
    if (caractere >= '0' && caractere <= '9') return caractere - '0';
    if (caractere >= 'a' && caractere <= 'z') return caractere - 'a' + 10;
    return caractere - 'A' + 10;
}

} // namespace

void CalculerCleNir(const char* nir, char cle[2])
{
    const std::size_t longueur = strnlen(nir, kLongueurNir);
    char a[8] = {};
    const std::size_t longueurA = longueur < 7 ? longueur : 7;
    std::memcpy(a, nir, longueurA);
    if (longueurA == 7 && (a[6] == 'A' || a[6] == 'B')) {
        a[5] = '1';
        a[6] = a[6] == 'A' ? '9' : '8';
    }
    // 10^6 mod 97 is 27, so for a 13-character NIR, the first seven digits' remainder times 27
    // plus the last six gives the whole number's remainder. Example: for 1234567890123, 1234567
    // mod 97 = 48, and 48 × 27 + 890123 = 891419, which is 86 mod 97, so the key is 11.
    const long nombreA = LireNombre(a, longueurA);
    const long nombreB = longueur > 7 ? LireNombre(nir + 7, longueur - 7) : 0;
    const long valeur = 97 - ((nombreA % 97) * 27 + nombreB) % 97;
    cle[0] = static_cast<char>('0' + valeur / 10);
    cle[1] = static_cast<char>('0' + valeur % 10);
}

void ReconditionnerNumSerie(std::uint32_t numApplication, const std::uint8_t serie[4], char sortie[9])
{
    std::uint8_t t[4] = {serie[0], serie[1], serie[2], serie[3]};
    if (numApplication != 0x3FB9) {
        // Example: the serial AB CD 12 34 gives t0 = 02 and t1 = 80 | 4D = CD, written as
        // 02CD1234.
        t[0] = static_cast<std::uint8_t>((serie[0] >> 4) & 0x07);
        t[1] = static_cast<std::uint8_t>(((serie[0] & 0x08) << 4) | (serie[1] & 0x7F));
    }
    ConvertirHexa(t, sortie, 0, 3);
}

int ConvertirHexa(const std::uint8_t* octets, char* sortie, int premier, int dernier)
{
    int position = 0;
    int indice = premier;
    for (; indice <= dernier; ++indice) {
        sortie[position++] = ChiffreHexa(octets[indice] >> 4);
        sortie[position++] = ChiffreHexa(octets[indice]);
    }
    // The caller's buffer needs two characters per byte plus the terminator: 9 for bytes 0 to 3.
    sortie[position] = '\0';
    return indice;
}

bool EstCaractereAlea(char caractere)
{
    return (caractere >= '0' && caractere <= '9') || (caractere >= 'a' && caractere <= 'z') ||
           (caractere >= 'A' && caractere <= 'Z');
}

LibKarvoErrorCode PreparerSignatureAlea(const LibKarvoContext* contexte, const char* alea, std::uint8_t octets[256])
{
    LibKarvoErrorCode resultat = KARVO_OK;
    const std::size_t longueur = strnlen(alea, kLongueurMaxAlea + 1);
    if (longueur > kLongueurMaxAlea) {
        TracerLigne(contexte, kPrioriteErreur, "Erreur : l alea depasse 264 caracteres !!!!");
        resultat = KARVO_ERR_SIGNATURE_ORVANE;
    } else if (longueur % 2 != 0) {
        TracerLigne(contexte, kPrioriteErreur, "Erreur : la longueur de l alea n est pas paire !!!!");
        resultat = KARVO_ERR_SIGNATURE_ORVANE;
    } else {
        for (std::size_t i = 0; i < longueur; i += 2) {
            const char haut = alea[i];
            const char bas = alea[i + 1];
            if (!EstCaractereAlea(haut) || !EstCaractereAlea(bas)) {
                // Names the first disallowed character of the pair; the pairs before it are
                // already stored in `octets`.
                TracerFormat(contexte, kPrioriteErreur, "Le contenu de l'alea n'est pas correct !! '%c'",
                             EstCaractereAlea(haut) ? bas : haut);
                resultat = KARVO_ERR_SIGNATURE_ORVANE;
                break;
            }
            // Example: "1f" gives 1 × 16 + 15 = 31.
            octets[i / 2] = static_cast<std::uint8_t>(ValeurCaractereAlea(haut) * 16 + ValeurCaractereAlea(bas));
        }
    }
    // The exit is traced on every outcome, success included.
    TracerSortie(contexte, "PreparerSignatureAlea", resultat);
    return resultat;
}
