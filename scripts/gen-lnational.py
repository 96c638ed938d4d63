#!/usr/bin/env python3
"""Writes src/core/schema/LNationalRows.cpp: the seed rows of the nationalities list.

Every row's key is the country's international calling code and its English name is kept
exactly as the system has always stored it (spelling included). The Arabic name comes from
Debian's iso-codes package (ISO 3166-1 names and their Arabic translations; two withdrawn
countries from ISO 3166-3), except where the row below gives the Arabic text itself. Names are
written without diacritics and tatweel, as users type them.

Run after an iso-codes upgrade (apt-get install iso-codes) and commit the result:
    python3 scripts/gen-lnational.py
"""

import gettext
import json
import os
import subprocess
import sys

ISO_JSON = "/usr/share/iso-codes/json"
ISO_MO = "/usr/share/locale/ar/LC_MESSAGES"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src", "core", "schema", "LNationalRows.cpp")
NAME_LIMIT = 50  # Name_a and Name_e are VARCHAR(50)
# Tashkeel (fathatan .. sukun) and tatweel: the translations place them unevenly, and
# sometimes on the wrong letter.
MARKS = dict.fromkeys([*range(0x064B, 0x0653), 0x0640])

# (Item_id, Name_e, where Name_a comes from)
#   ("iso", code)       ISO 3166-1 alpha-2 code
#   ("withdrawn", code) ISO 3166-3 alpha-4 code of a country that no longer exists
#   ("join", codes)     the ISO 3166-1 names joined by " و " ("and")
#   ("own", text)       this Arabic text in Name_a and Name_e alike
#   ("arabic", text)    this Arabic text in Name_a, Name_e as listed
#   ("local", text)     iso-codes has no Arabic name for it: this Arabic text
ROWS = [
    (1, "Canada & USA", ("join", ["CA", "US"])),
    (7, "Russia", ("iso", "RU")),
    (20, "Egypt", ("iso", "EG")),
    (27, "South Africa", ("iso", "ZA")),
    (30, "Greece", ("iso", "GR")),
    (31, "Netherlands", ("iso", "NL")),
    (32, "Belgium", ("iso", "BE")),
    (33, "France", ("iso", "FR")),
    (34, "Spain", ("iso", "ES")),
    (36, "Hungary", ("iso", "HU")),
    (39, "Italy", ("iso", "IT")),
    (40, "Romania", ("iso", "RO")),
    (41, "Switzerland", ("iso", "CH")),
    (43, "Austria", ("iso", "AT")),
    (44, "England", ("iso", "GB")),
    (45, "Denmark", ("iso", "DK")),
    (46, "Sweeden", ("iso", "SE")),
    (47, "Norway", ("iso", "NO")),
    (48, "Poland", ("iso", "PL")),
    (49, "Germany", ("iso", "DE")),
    (51, "Peru", ("iso", "PE")),
    (52, "Mexico", ("iso", "MX")),
    (53, "Cuba", ("iso", "CU")),
    (54, "Argentina", ("iso", "AR")),
    (55, "Brazil", ("iso", "BR")),
    (56, "Chile", ("iso", "CL")),
    (57, "Colombia", ("iso", "CO")),
    (58, "Venezuela", ("iso", "VE")),
    (60, "Malaysia", ("iso", "MY")),
    (61, "Australia", ("iso", "AU")),
    (62, "Indonesia", ("iso", "ID")),
    (63, "Philippines", ("iso", "PH")),
    (64, "New Zealand", ("iso", "NZ")),
    (65, "Singapore", ("iso", "SG")),
    (66, "Thailand", ("iso", "TH")),
    (81, "Japan", ("iso", "JP")),
    (82, "South Korea", ("iso", "KR")),
    (86, "China", ("iso", "CN")),
    (90, "Turkey", ("local", "تركيا")),  # iso-codes lost its Arabic name at the renaming
    (91, "India", ("iso", "IN")),
    (92, "Pakistan", ("iso", "PK")),
    (93, "Afghanistan", ("iso", "AF")),
    (94, "Sri Lanka", ("iso", "LK")),
    (95, "Myanmar", ("iso", "MM")),
    (98, "Iran", ("iso", "IR")),
    (212, "Morocco", ("iso", "MA")),
    (213, "Algeria", ("iso", "DZ")),
    (216, "Tunisia", ("iso", "TN")),
    (218, "Libya", ("iso", "LY")),
    (220, "Gambia", ("iso", "GM")),
    (221, "Senegal", ("iso", "SN")),
    (222, "Mauritania", ("iso", "MR")),
    (223, "Mali", ("iso", "ML")),
    (224, "Guinea", ("iso", "GN")),
    (225, "Ivory Coast", ("iso", "CI")),
    (227, "Niger", ("iso", "NE")),
    (228, "Togo", ("iso", "TG")),
    (229, "Benin", ("iso", "BJ")),
    (231, "Liberia", ("iso", "LR")),
    (232, "Sierra Leone", ("iso", "SL")),
    (233, "Gana", ("iso", "GH")),
    (234, "Nigeria", ("iso", "NG")),
    (235, "Chad", ("iso", "TD")),
    (236, "African Republic", ("iso", "CF")),
    (237, "Cameroon", ("iso", "CM")),
    (241, "Gabon", ("iso", "GA")),
    (242, "Congo", ("iso", "CG")),
    (243, "Zaire", ("withdrawn", "ZRCD")),
    (244, "Angola", ("iso", "AO")),
    (245, None, ("own", "غينيا بيساو")),
    (247, None, ("own", "جزر سينون")),
    (248, "Seychelles", ("iso", "SC")),
    (249, "Sudan", ("iso", "SD")),
    (250, "Rwanda", ("iso", "RW")),
    (251, "Ethiopia", ("iso", "ET")),
    (252, "Somalia", ("iso", "SO")),
    (253, "Djibouti", ("iso", "DJ")),
    (254, "Kenya", ("iso", "KE")),
    (255, "Tanzania", ("iso", "TZ")),
    (256, "Uganda", ("iso", "UG")),
    (257, "Burundi", ("iso", "BI")),
    (258, "Mosambique", ("iso", "MZ")),
    (260, "Zambia", ("iso", "ZM")),
    (261, "Madagascar", ("iso", "MG")),
    (262, "Reunion", ("arabic", "ري يونيون")),
    (263, "Zimbabwe", ("iso", "ZW")),
    (264, "Namibia", ("iso", "NA")),
    (265, "Malawi", ("iso", "MW")),
    (266, "Lesotho", ("iso", "LS")),
    (267, "Botswana", ("iso", "BW")),
    (268, None, ("own", "سوازيلاند")),
    (269, None, ("own", "جزر القمر")),
    (290, None, ("own", "سانت هيلينا")),
    (291, "Eritrea", ("iso", "ER")),
    (297, "Aruba", ("iso", "AW")),
    (298, None, ("own", "جزر فارو")),
    (299, "Greenland", ("iso", "GL")),
    (337, "Monaco", ("iso", "MC")),
    (350, "Gibraltar", ("arabic", "جبل طارق")),
    (351, "Portugal", ("iso", "PT")),
    (352, "Luxembourg", ("iso", "LU")),
    (353, "Ireland", ("iso", "IE")),
    (354, "Iceland", ("iso", "IS")),
    (355, "Albania", ("iso", "AL")),
    (356, "Malta", ("iso", "MT")),
    (357, "Cyprus", ("iso", "CY")),
    (358, "Finland", ("iso", "FI")),
    (359, "Bulgiaria", ("iso", "BG")),
    (370, "Lithuania", ("iso", "LT")),
    (371, "Latvia", ("iso", "LV")),
    (372, "Estonia", ("iso", "EE")),
    (374, "Armenia", ("iso", "AM")),
    (375, "Bellarus", ("iso", "BY")),
    (376, "Andorra", ("iso", "AD")),
    (378, "San Marino", ("iso", "SM")),
    (381, "Serbia", ("arabic", "صربيا")),  # iso-codes has the adjective "صربية"
    (385, "Croatia", ("iso", "HR")),
    (386, "Slovenia", ("iso", "SI")),
    (387, "Bosnia & Herzegovina", ("iso", "BA")),
    (420, "Czech Republic", ("iso", "CZ")),
    (421, "Slovakia", ("iso", "SK")),
    (500, "Falkland Islands", ("iso", "FK")),
    (501, "Belize", ("iso", "BZ")),
    (502, "Guatemala", ("iso", "GT")),
    (503, "El Salvador", ("iso", "SV")),
    (504, "Honduras", ("iso", "HN")),
    (505, "Nicaragua", ("iso", "NI")),
    (506, "Costa Rica", ("iso", "CR")),
    (507, "Panama", ("iso", "PA")),
    (509, "Haiti", ("iso", "HT")),
    (590, "Guadeloupe", ("iso", "GP")),
    (591, "Bolivia", ("iso", "BO")),
    (592, "Guyana", ("iso", "GY")),
    (593, "Ecuador", ("iso", "EC")),
    (594, "Guyana/Frensh", ("iso", "GF")),
    (595, "Paraguay", ("iso", "PY")),
    (596, "Martinique", ("iso", "MQ")),
    (597, "Suriname", ("iso", "SR")),
    (599, "Netherlands Antilles", ("withdrawn", "ANHH")),
    (673, "Brunei", ("iso", "BN")),
    (674, "Nauru", ("iso", "NR")),
    (679, "Figi", ("iso", "FJ")),
    (684, "American Samoa", ("iso", "AS")),
    (685, "Western Samoa", ("iso", "WS")),
    (687, "New Caledonia", ("iso", "NC")),
    (852, "Hong Kong", ("iso", "HK")),
    (853, "Macao", ("iso", "MO")),
    (855, "Cambodia", ("iso", "KH")),
    (856, "Laos", ("iso", "LA")),
    (880, "Bangladesh", ("iso", "BD")),
    (886, "Taiwan", ("iso", "TW")),
    (960, "Maldives", ("iso", "MV")),
    (961, "Lebanon", ("iso", "LB")),
    (962, "Jordan", ("iso", "JO")),
    (963, "Syria", ("iso", "SY")),
    (964, "Iraq", ("iso", "IQ")),
    (965, "Kuwait", ("iso", "KW")),
    (966, "Saudi Arabia", ("iso", "SA")),
    (967, "Yemen", ("iso", "YE")),
    (968, "Oman", ("iso", "OM")),
    (971, "UAE", ("iso", "AE")),
    (973, "Bahrain", ("iso", "BH")),
    (974, "Qatar", ("iso", "QA")),
    (975, "Bhutan", ("iso", "BT")),
    (976, "Mongolia", ("iso", "MN")),
    (977, "Nepal", ("iso", "NP")),
    (994, "Azerbaijan", ("iso", "AZ")),
    (995, "Georgia", ("iso", "GE")),
    (1242, "Bahamas", ("arabic", "جزر البهاما")),
    (1246, "Barbados", ("iso", "BB")),
    (1264, None, ("own", "أنجويلا")),
    (1268, None, ("own", "أنتجوا")),
    (1345, None, ("own", "جزر الكايمان")),
    (1441, "Permuda", ("iso", "BM")),
    (1473, "Greenada", ("iso", "GD")),
    (1787, "Puerto Rico", ("iso", "PR")),
    (1808, "Hawai", ("local", "هاواي")),
    (1809, "Bermuda", ("iso", "BM")),  # Bermuda's code until it moved to +1 441 in 1995
    (1876, "Jamaica", ("iso", "JM")),
    (1907, "Alaska", ("local", "ألاسكا")),
    (3471, "Balearic Island", ("local", "جزر البليار")),
    (18093, None, ("own", "الدومينيكان")),
    (18096, None, ("own", "تريندا وتوباجو")),
    (18099, None, ("own", "سانت فينسنت")),
]


def translations(domain):
    with open(os.path.join(ISO_MO, domain + ".mo"), "rb") as f:
        return gettext.GNUTranslations(f)


def arabic_name(entry, tr):
    # The short everyday name when it is translated, else the translated list name.
    for key in ("common_name", "name"):
        text = entry.get(key)
        if text and tr.gettext(text) != text:
            return tr.gettext(text)
    sys.exit("iso-codes has no Arabic name for " + entry["name"])


def main():
    with open(os.path.join(ISO_JSON, "iso_3166-1.json"), encoding="utf-8") as f:
        current = {c["alpha_2"]: c for c in json.load(f)["3166-1"]}
    with open(os.path.join(ISO_JSON, "iso_3166-3.json"), encoding="utf-8") as f:
        withdrawn = {c["alpha_4"]: c for c in json.load(f)["3166-3"]}
    tr1, tr3 = translations("iso_3166-1"), translations("iso_3166-3")

    out = []
    for item_id, name_e, (kind, arg) in ROWS:
        if kind == "iso":
            name_a = arabic_name(current[arg], tr1)
        elif kind == "withdrawn":
            name_a = arabic_name(withdrawn[arg], tr3)
        elif kind == "join":
            name_a = " و ".join(arabic_name(current[c], tr1) for c in arg)
        elif kind == "own":
            name_a = name_e = arg
        else:  # "arabic", "local"
            name_a = arg
        name_a = name_a.translate(MARKS)
        name_e = name_e.translate(MARKS)
        for text in (name_a, name_e):
            if len(text) > NAME_LIMIT or '"' in text or "\\" in text:
                sys.exit("name unfit for the list: " + text)
        out.append((item_id, name_a, name_e))

    if len(out) != 184 or len({r[0] for r in out}) != len(out):
        sys.exit("the list must hold 184 distinct rows")

    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "iso-codes"],
                             capture_output=True, text=True).stdout.strip() or "unknown"
    lines = [
        "// Generated by scripts/gen-lnational.py from Debian iso-codes " + version + "; do not edit.",
        "// Arabic country names: ISO 3166-1 (and 3166-3 for withdrawn countries) with the",
        "// Arabic translations of iso-codes, except the rows whose Arabic the system fixes;",
        "// no diacritics or tatweel.",
        "",
        '#include "core/schema/DbSchema.h"',
        "",
        "namespace velmora::core::schema {",
        "",
        "const std::vector<LookupRow>& LNationalRows() {",
        "    static const std::vector<LookupRow> rows = {",
    ]
    for item_id, name_a, name_e in out:
        lines.append('        {%d, "%s", "%s"},' % (item_id, name_a, name_e))
    lines += ["    };", "    return rows;", "}", "", "}  // namespace velmora::core::schema", ""]
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    print("wrote", os.path.relpath(OUT), len(out), "rows")


if __name__ == "__main__":
    main()
