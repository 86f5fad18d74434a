// Appends the pieces of a token document to a bounded buffer: literal markup as it
// stands, values escaped for a quoted XML attribute. Nothing is ever cut: a piece that
// would pass the capacity marks the writer full and writes nothing more.
#pragma once

#include <cstddef>
#include <string_view>

class RedacteurXml {
public:
    // `capacite` counts the terminator: at most capacite - 1 characters are written.
    RedacteurXml(char* sortie, std::size_t capacite);

    void Balise(std::string_view texte);
    // `&`, `<`, `>`, `'` and `"` become entity references; other bytes go as they are.
    void Valeur(std::string_view texte);

    bool Plein() const { return plein_; }
    std::size_t Longueur() const { return longueur_; }

private:
    void Ecrire(std::string_view texte);

    char* sortie_;
    std::size_t capacite_;
    std::size_t longueur_ = 0;
    bool plein_ = false;
};
