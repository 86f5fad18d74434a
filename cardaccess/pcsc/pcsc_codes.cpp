#include "cardaccess/pcsc/pcsc_codes.h"

#include <iterator>

#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/pcsc_per_reader.h"

namespace {

struct Conversion {
    uint32_t code;
    uint16_t module;
    bool toleree; // 0 in the tolerant form
};

const Conversion kConversions[] = {
    {0x80100001, PCSCERR_INTERNE, false},       {0x80100002, PCSCERR_INTERNE, false},
    {0x80100003, PCSCERR_INTERNE, false},       {0x80100004, PCSCERR_INTERNE, false},
    {0x80100005, PCSCERR_INTERNE, false},       {0x80100006, PCSCERR_INTERNE, false},
    {0x80100012, PCSCERR_INTERNE, false},       {0x80100016, PCSCERR_INTERNE, false},
    {0x80100007, PCSCERR_TIMEOUT, false},       {0x8010000A, PCSCERR_TIMEOUT, false},
    {0x80100010, PCSCERR_TIMEOUT, false},       {0x80100008, PCSCERR_BUFFER, false},
    {kErreurSystemeBufferInsuffisant, PCSCERR_BUFFER, false},
    {0x80100009, PCSCERR_LECTEUR_INCONNU, false}, {0x8010001B, PCSCERR_LECTEUR_INCONNU, false},
    {0x8010002E, PCSCERR_LECTEUR_INCONNU, false}, {0x8010000B, PCSCERR_PARTAGE, false},
    {0x8010000C, PCSCERR_PAS_DE_CARTE, false},  {kErreurMediaCarteAbsente, PCSCERR_PAS_DE_CARTE, false},
    {0x8010000D, PCSCERR_CARTE_INCONNUE, false}, {0x8010000E, PCSCERR_CARTE_INCONNUE, false},
    {0x8010001C, PCSCERR_CARTE_INCONNUE, false}, {kErreurMediaNonReconnu, PCSCERR_CARTE_INCONNUE, false},
    {0x8010000F, PCSCERR_PROTOCOLE, false},     {0x80100011, PCSCERR_VALEUR, false},
    {0x80100013, PCSCERR_COMMUNICATION, false}, {0x80100015, PCSCERR_CARTE_INCONNUE, true},
    {0x80100065, PCSCERR_CARTE_INCONNUE, true}, {0x80100066, PCSCERR_CARTE_INCONNUE, true},
    {0x80100017, PCSCERR_ABMAT, false},         {0x80100018, PCSCERR_SERVICE, false},
    {0x80100019, PCSCERR_SERVICE, false},       {0x8010001A, PCSCERR_SERVICE, false},
    {0x8010001D, PCSCERR_SERVICE, false},       {0x8010001E, PCSCERR_SERVICE, false},
    {0x80100067, PCSCERR_CARTE_CHANGEE, true},  {0x80100068, PCSCERR_CARTE_CHANGEE, true},
    {0x80100069, PCSCERR_CARTE_CHANGEE, true},  {kErreurSystemeCarteAbsente, PCSCERR_CARTE_CHANGEE, false},
    {2, 0x9201, false},    {16, 0x9202, false},   {64, 0x9203, false},  {128, 0x9204, false},
    {256, 0x9205, false},  {512, 0x9206, false},  {1024, 0x9207, false}, {32780, 0x9208, false},
};

struct TexteErreur {
    uint32_t code;
    const char* texte;
};

const TexteErreur kTextes[] = {
    {0x80100001, "\t(F)Erreur interne"},
    {0x80100002, "\t(E)Commande annul\xE9" "e"},
    {0x80100003, "\t(E)Handle invalide"},
    {0x80100004, "\t(E)Param\xE8tre invalide"},
    {0x80100011, "\t(E)Param\xE8tre invalide"},
    {0x80100005, "\t(E)Cible invalide"},
    {0x80100006, "\t(E)Erreur m\xE9moire"},
    {0x80100007, "\t(F)Time-out interne"},
    {0x80100008, "\t(E)Buffer de r\xE9ponse trop petit"},
    {0x80100009, "\t(E)Lecteur inconnu"},
    {0x8010000A, "\t(E)Time-out user"},
    {0x8010000B, "\t(E)Erreur de partage"},
    {0x8010000C, "\t(E)Carte absente"},
    {0x8010000D, "\t(E)Carte inconnue"},
    {0x8010000E, "\t(E)Gestion de la carte dans ce mode impossible"},
    {0x8010000F, "\t(E)Protocole incompatible"},
    {0x80100010, "\t(E)Lecteur ou carte non pr\xEAt"},
    {0x80100012, "\t(E)Commande annul\xE9" "e par le syst\xE8me"},
    {0x80100013, "\t(F)Erreur de communication interne"},
    {0x80100014, "\t(F)Erreur inconnue"},
    {0x80100015, "\t(E)ATR invalide"},
    {0x80100016, "\t(E)Demande de fin d'une transaction inexistante"},
    {0x80100017, "\t(E)Lecteur indisponible"},
    {0x80100018, "\t(P)Serveur en cours d'arr\xEAt"},
    {0x80100019, "\t(E)Buffer PCI trop petit"},
    {0x8010001A, "\t(E)Lecteur non support\xE9"},
    {0x8010001B, "\t(E)Lecteur dupliqu\xE9"},
    {0x8010001C, "\tCarte non support\xE9" "e"},
    {0x8010001D, "\t(E)Service PCSC non d\xE9marr\xE9"},
    {0x8010001E, "\t(E)Service PCSC arr\xEAt\xE9"},
    {kScardWinUnsupportedFeature, "\t(D)Demande non support\xE9" "e"},
    {0x8010002F, "\t(F)Erreur de communication avec la carte (carte muette)"},
    {0x80100065, "\t(W)Carte non-support\xE9" "e"},
    {0x80100066, "\t(W)Carte muette"},
    {0x80100067, "\t(W)Carte mise hors-tension"},
    {0x80100068, "\t(W)RAZ carte"},
    {0x80100069, "\t(W)Carte retir\xE9" "e"},
    {kErreurSystemeCarteAbsente, "\t(S)Carte absente (erreur syst\xE8me)"},
    {kErreurSystemeBufferInsuffisant, "\t(S)Buffer insuffisant (erreur syst\xE8me)"},
    {kErreurMediaCarteAbsente, "\t(S)Carte absente (erreur m\xE9" "dia)"},
    {kErreurMediaNonReconnu, "\t(S)M\xE9" "dia non-reconnu (erreur syst\xE8me)"},
};

} // namespace

void PCSC_TraceErreur(LONG code)
{
    const uint32_t valeur = CodePcsc(code);
    if (valeur == 0) return;
    for (const TexteErreur& texte : kTextes) {
        if (texte.code == valeur) {
            TracePcsc("%s", texte.texte);
            return;
        }
    }
    TracePcsc("\t(D)Erreur non r\xE9pertori\xE9" "e : %08lXH", static_cast<unsigned long>(valeur));
}

uint16_t usPCSC_ConvCode(LONG code, bool tolerant)
{
    const uint32_t valeur = CodePcsc(code);
    if (valeur == 0) return 0;
    PCSC_TraceErreur(code);
    uint16_t resultat = PCSCERR_AUTRE;
    for (const Conversion& conversion : kConversions) {
        if (conversion.code == valeur) {
            resultat = (tolerant && conversion.toleree) ? 0 : conversion.module;
            break;
        }
    }
    TracePcsc("\tConversion du code %08lXH en %04lXH", static_cast<unsigned long>(valeur),
              static_cast<unsigned long>(resultat));
    return resultat;
}

CodeRetourBrimsel usConvErreurPCSC(uint16_t num_lect, uint16_t code)
{
    switch (code) {
    case 0: return BRIM_OK;
    case PCSCERR_LECTEUR_INCONNU:
    case PCSCERR_LECTEUR_ABSENT: return BRIM_ERR_LECTEUR_INCONNU;
    case PCSCERR_REQUETE_COURTE:
    case PCSCERR_NON_CONNECTE:
    case PCSCERR_TABLE_PLEINE: return BRIM_ERR_ECHANGE;
    default: break;
    }
    DonneesLecteur* lecteur = num_lect >= 1 && num_lect < G_usCompteurLecteurs ? DonneesDuLecteur(num_lect) : nullptr;
    if (lecteur && DefinitDerniereErreurPCSC(num_lect, code)) {
        lecteur->typeDerniereErreur = ERREUR_MODULE_PCSC;
    } else {
        G_Brimsel.derniereErreurGestionnaire = code;
    }
    return BRIM_ERR_MODULE;
}
