// The language record: natural language and charset for requests and the
// library's few localised texts, in English, German and French.
#include "vorn/vorn.h"

#include <ctype.h>
#include <stdlib.h>

// Turns a locale name into a record holding a charset, a language tag and a column number, and
// finds texts by number in a table with one column per language. vornLangGet builds the record and
// picks the column, which vornLangString later uses to subscript text directly, so it must stay 0
// to 2. The table is searched by bisection, so a new row has to go in at its place by number. A
// null record reads as English and utf-8. Records come from the heap and go back through
// vornLangFree.
typedef struct {
  int number;
  const char *text[3];  // en, de, fr
} lang_text_t;

// Ordered by number.
static const lang_text_t TEXTS[] = {
  {VORN_MSG_GENERAL, {"General", "Allgemein", "Général"}},
  {VORN_MSG_ACCEPTING, {"Accepting Jobs", "Nimmt Aufträge an", "Accepte les travaux"}},
  {VORN_MSG_NOT_ACCEPTING, {"Not Accepting Jobs", "Nimmt keine Aufträge an", "N'accepte pas les travaux"}},
  {VORN_MSG_IDLE, {"Idle", "Bereit", "Inactive"}},
  {VORN_MSG_PROCESSING, {"Processing", "In Bearbeitung", "En cours"}},
  {VORN_MSG_STOPPED, {"Stopped", "Gestoppt", "Arrêtée"}},
  {VORN_MSG_PENDING, {"Pending", "Wartend", "En attente"}},
  {100, {"Continue", "Weiter", "Continuer"}},
  {101, {"Switching Protocols", "Protokollwechsel", "Changement de protocole"}},
  {200, {"OK", "OK", "OK"}},
  {201, {"Created", "Angelegt", "Créé"}},
  {202, {"Accepted", "Angenommen", "Accepté"}},
  {204, {"No Content", "Kein Inhalt", "Aucun contenu"}},
  {301, {"Moved Permanently", "Dauerhaft verschoben", "Déplacé définitivement"}},
  {304, {"Not Modified", "Nicht geändert", "Non modifié"}},
  {400, {"Bad Request", "Ungültige Anfrage", "Requête incorrecte"}},
  {401, {"Unauthorized", "Nicht angemeldet", "Non autorisé"}},
  {403, {"Forbidden", "Verboten", "Interdit"}},
  {404, {"Not Found", "Nicht gefunden", "Introuvable"}},
  {405, {"Method Not Allowed", "Methode nicht erlaubt", "Méthode non autorisée"}},
  {408, {"Request Timeout", "Zeitüberschreitung der Anfrage", "Délai de requête dépassé"}},
  {411, {"Length Required", "Länge erforderlich", "Longueur requise"}},
  {413, {"Request Entity Too Large", "Anfrage zu groß", "Requête trop volumineuse"}},
  {414, {"URI Too Long", "URI zu lang", "URI trop longue"}},
  {415, {"Unsupported Media Type", "Nicht unterstützter Medientyp", "Type de média non pris en charge"}},
  {426, {"Upgrade Required", "Verschlüsselung erforderlich", "Chiffrement requis"}},
  {500, {"Internal Server Error", "Interner Serverfehler", "Erreur interne du serveur"}},
  {501, {"Not Implemented", "Nicht implementiert", "Non implémenté"}},
  {502, {"Bad Gateway", "Fehlerhaftes Gateway", "Passerelle incorrecte"}},
  {503, {"Service Unavailable", "Dienst nicht verfügbar", "Service indisponible"}},
  {504, {"Gateway Timeout", "Zeitüberschreitung des Gateways", "Délai de passerelle dépassé"}},
  {505, {"HTTP Version Not Supported", "HTTP-Version nicht unterstützt", "Version HTTP non prise en charge"}},
};

// Record for a locale name: "de_DE.UTF-8" gives language "de-de", German texts.
vorn_lang_t *vornLangGet(const char *locale)
{
  // The zeroed memory leaves table at 0, the English column, unless the language test below
  // changes it.
  vorn_lang_t *lang = (vorn_lang_t *)calloc(1, sizeof(vorn_lang_t));
  if (!lang)
    return nullptr;
  // The codeset in the locale name has no effect: "de_DE.ISO-8859-1" gets utf-8 too.
  vornStrlcpy(lang->encoding, "utf-8", sizeof(lang->encoding));
  lang->refs = 1;

  char name[16] = "";
  if (locale && *locale && strcmp(locale, "C") && strcmp(locale, "POSIX")) {
    // language[_territory][.codeset][@modifier] into the IPP form "ll-tt".
    size_t n = 0;
    // Stops at 15 characters, which leaves room for the terminator.
    for (const char *p = locale; *p && *p != '.' && *p != '@' && n < sizeof(name) - 1; p++) {
      char c = *p == '_' ? '-' : (char)tolower((unsigned char)*p);
      if (!isalnum((unsigned char)c) && c != '-')
        break;
      name[n++] = c;
    }
    name[n] = '\0';
    // Matches whole names only: "german" becomes "de", but "german_austria" stays "german-austria"
    // and gets English texts.
    static const char *const words[][2] = {
      {"english", "en"}, {"french", "fr"}, {"italian", "it"}, {"german", "de"}, {"spanish", "es"}};
    for (const auto &word : words)
      if (!strcmp(name, word[0]))
        vornStrlcpy(name, word[1], sizeof(name));
  }
  // Catches the skipped locales and leftovers too short for a language code, such as "c" from
  // "C.UTF-8".
  if (strlen(name) < 2)
    vornStrlcpy(name, "en", sizeof(name));
  vornStrlcpy(lang->language, name, sizeof(lang->language));

  // The third character must end the code, so "de" and "de-at" select German but a longer code
  // starting with "de" does not.
  if (!strncmp(name, "de", 2) && (!name[2] || name[2] == '-'))
    lang->table = 1;
  else if (!strncmp(name, "fr", 2) && (!name[2] || name[2] == '-'))
    lang->table = 2;
  return lang;
}

vorn_lang_t *vornLangDefault(void)
{
  return vornLangGet(getenv("LANG"));
}

const char *vornLangEncoding(const vorn_lang_t *lang)
{
  return lang ? lang->encoding : "utf-8";
}

// Numbered text in the record's language; HTTP codes not in the table get
// their English reason phrase.
const char *vornLangString(const vorn_lang_t *lang, int msg)
{
  int table = lang ? lang->table : 0;
  // The search range is lo up to but not including hi. For 404 among the 32 rows, mid goes 16, 24,
  // 20, 18 and hits.
  size_t lo = 0, hi = sizeof(TEXTS) / sizeof(TEXTS[0]);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (TEXTS[mid].number == msg)
      return TEXTS[mid].text[table];
    if (TEXTS[mid].number < msg)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (msg >= 100 && msg < 600)
    return httpStatus(msg);
  // A number without a text gives an empty string here, not null.
  return "";
}

void vornLangFree(vorn_lang_t *lang)
{
  // vornLangGet hands out the record with one reference; the call that drops the last one frees
  // it.
  if (lang && --lang->refs <= 0)
    free(lang);
}
