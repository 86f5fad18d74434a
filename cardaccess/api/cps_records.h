/* The CPS records handed to the card-management layer: fixed layouts of texts, each
 * field ending with a zero byte (a field's width includes it). The offsets are shared
 * with the card-management layer, which reads the fields by these names. */
#ifndef CORDALIS_CARDACCESS_CPS_RECORDS_H
#define CORDALIS_CARDACCESS_CPS_RECORDS_H

#include <stddef.h>

/* Card information: the directory identifier, file 00 03 and the update file 40 02. */
typedef struct InfoCarte {
    char idEmetteur[11];        /* EF-DIR identifier bytes 0-4, 10 hex digits ("8025000001") */
    char idApplication[5];      /* EF-DIR identifier bytes 6-7, 4 hex digits */
    char reserve[92];           /* not filled */
    char donneeE380[11];        /* E3 80: its first 10 hex digits */
    char donneeE380Suite[2];    /* E3 80: its 11th hex digit */
    char numeroSerie[11];       /* E3 81: 10 hex digits */
    char statutCarte[3];        /* E3 82: 2 hex digits ("80": test card) */
    char donneeE383[9];         /* E3 83: 8 hex digits */
    char finValidite[9];        /* E3 84: packed-BCD date as 8 digits (year, month, day) */
    char premiereMiseAJour[15]; /* EC 81: hex */
    char secondeMiseAJour[15];  /* EC 82: hex */
} InfoCarte;

/* The professional's identity: file 40 00 (E6) and file 00 04 (E4). */
typedef struct IdentPS {
    char typeCarte[3];        /* E6 80 byte 0: "00", "01", "02", "03" */
    char donneeE680[3];       /* E6 80 byte 1 */
    char typeIdNational[2];   /* E6 81 byte 0, raw */
    char idNational[31];      /* E6 81 bytes 1.., raw */
    char donneeE682[3];       /* decimal, 2 digits */
    char donneeE683[3];       /* hex, 2 digits */
    char donneeE684[3];       /* hex, 2 digits */
    char donneeE685[28];      /* raw */
    char donneeE480[3];       /* decimal, 2 digits */
    char nomPatronymique[28]; /* E4 81, raw */
    char nomUsage[28];        /* E4 82, raw */
    char prenoms[3][28];      /* E4 83 split at its FF bytes, raw */
    char donneeE484[28];      /* raw */
} IdentPS;

/* One exercise situation: a file 40 10 .. 40 1F (E8). */
typedef struct SitExe {
    char donneeE884[4];      /* decimal, 3 digits */
    char donneeE880[2][3];   /* E8 80 bytes 0 and 1, decimal, 2 digits each */
    char typeIdentifiant[4]; /* E8 81 byte 0, decimal, 3 digits */
    char donneeE881[3];      /* E8 81 byte 1, decimal, 2 digits */
    char identifiantCle[2];  /* E8 81 byte 2: its first hex digit */
    char identifiant[15];    /* E8 81: the following hex digits, filler dropped */
    char donneeE882[2][3];   /* E8 82 bytes 0 and 1, decimal, 2 digits each */
    char donneeE883[3];      /* raw */
    char donneeE885Cle[2];   /* E8 85: its first hex digit */
    char donneeE885[10];     /* E8 85: its next 9 hex digits */
    char donneeE886[9];      /* hex, 8 digits */
    char donneeE887[9];      /* hex, 8 digits */
    char raisonSociale[41];  /* E8 88, raw */
} SitExe;

/* One invoicing situation: an A0 object inside the first data object of file 40 00. */
typedef struct SitFact {
    char donneeA080[4];       /* decimal, 3 digits */
    char donneeA081Cle[2];    /* A0 81: its first hex digit */
    char donneeA081[10];      /* A0 81: its next 9 hex digits */
    char donneeA082Debut[3];  /* A0 82 hex digits 1-2 */
    char donneeA082Cle1[2];   /* A0 82 hex digit 3 */
    char donneeA082Milieu[3]; /* A0 82 hex digits 4-5 */
    char donneeA082Cle2[2];   /* A0 82 hex digit 6 */
    char donneeA083[3][3];    /* A0 83 bytes 0, 1, 2, hex, 2 digits each */
    char donneeA084[2][2];    /* A0 84 first and second hex digit */
} SitFact;

#ifdef __cplusplus
static_assert(sizeof(InfoCarte) == 183 && offsetof(InfoCarte, premiereMiseAJour) == 153);
static_assert(sizeof(IdentPS) == 247 && offsetof(IdentPS, donneeE484) == 219);
static_assert(sizeof(SitExe) == 114 && offsetof(SitExe, identifiant) == 19 && offsetof(SitExe, raisonSociale) == 73);
static_assert(sizeof(SitFact) == 39 && offsetof(SitFact, donneeA083) == 26 && offsetof(SitFact, donneeA084) == 35);
#endif

#endif
