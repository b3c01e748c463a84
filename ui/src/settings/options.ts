// The only choices the interface offers for a remote browser session: the engine, the stealth
// level and the country the session appears from.

export interface BrowserEngine {
  value: string;
  label: string;
}

export interface StealthLevel {
  value: number;
  label: string;
  desc: string;
}

export interface Country {
  value: string;
  label: string;
}

export interface CountryGroup {
  label: string;
  countries: Country[];
}

export const browserEngines: readonly BrowserEngine[] = [
  { value: "chrome-h", label: "Chrome Headless" },
  { value: "chrome", label: "Chrome" },
  { value: "chrome-new", label: "Chrome (New)" },
  { value: "chrome-headless-shell", label: "Headless" },
  { value: "firefox", label: "Firefox" },
  { value: "zuno", label: "Zuno (Harlox)" },
];

export const stealthLevels: readonly StealthLevel[] = [
  { value: 1, label: "Basic", desc: "Standard headers and fingerprints" },
  { value: 2, label: "Enhanced", desc: "Advanced anti-detection with proxy rotation" },
  { value: 3, label: "Maximum", desc: "Full stealth with captcha solving" },
];

// The first entry of the country choice: the service picks the location.
export const AUTO_COUNTRY_LABEL = "Auto (best available)";

// "CODE Name; CODE Name; ..." keeps the long tables readable.
function countries(list: string): Country[] {
  return list.split("; ").map((entry) => {
    const space = entry.indexOf(" ");
    return { value: entry.slice(0, space), label: entry.slice(space + 1) };
  });
}

export const countryGroups: readonly CountryGroup[] = [
  {
    label: "North America",
    countries: countries(
      "US United States; CA Canada; MX Mexico; PR Puerto Rico; JM Jamaica; TT Trinidad and Tobago; " +
        "DO Dominican Republic; HT Haiti; CU Cuba; CR Costa Rica; PA Panama; GT Guatemala; HN Honduras; " +
        "SV El Salvador; NI Nicaragua; BZ Belize",
    ),
  },
  {
    label: "South America",
    countries: countries(
      "BR Brazil; AR Argentina; CO Colombia; CL Chile; PE Peru; VE Venezuela; EC Ecuador; UY Uruguay; " +
        "PY Paraguay; BO Bolivia; GY Guyana; SR Suriname",
    ),
  },
  {
    label: "Europe",
    countries: countries(
      "GB United Kingdom; DE Germany; FR France; IT Italy; ES Spain; NL Netherlands; PL Poland; SE Sweden; " +
        "NO Norway; DK Denmark; FI Finland; CH Switzerland; AT Austria; BE Belgium; IE Ireland; PT Portugal; " +
        "CZ Czech Republic; RO Romania; HU Hungary; GR Greece; BG Bulgaria; SK Slovakia; HR Croatia; RS Serbia; " +
        "SI Slovenia; LT Lithuania; LV Latvia; EE Estonia; IS Iceland; LU Luxembourg; MT Malta; " +
        "BA Bosnia and Herzegovina; ME Montenegro; MK North Macedonia; AL Albania; MD Moldova; BY Belarus; " +
        "UA Ukraine; RU Russia; GE Georgia; AM Armenia; AZ Azerbaijan",
    ),
  },
  {
    label: "Asia Pacific",
    countries: countries(
      "JP Japan; KR South Korea; CN China; TW Taiwan; HK Hong Kong; MO Macau; IN India; PK Pakistan; " +
        "BD Bangladesh; LK Sri Lanka; NP Nepal; ID Indonesia; MY Malaysia; SG Singapore; TH Thailand; " +
        "VN Vietnam; PH Philippines; KH Cambodia; MM Myanmar; LA Laos; AU Australia; NZ New Zealand; FJ Fiji",
    ),
  },
  {
    label: "Middle East",
    countries: countries(
      "TR Turkey; IL Israel; SA Saudi Arabia; AE United Arab Emirates; QA Qatar; KW Kuwait; BH Bahrain; " +
        "OM Oman; JO Jordan; LB Lebanon; IQ Iraq; IR Iran; SY Syria; YE Yemen; PS Palestine",
    ),
  },
  {
    label: "Africa",
    countries: countries(
      "ZA South Africa; NG Nigeria; EG Egypt; KE Kenya; GH Ghana; MA Morocco; TN Tunisia; DZ Algeria; " +
        "ET Ethiopia; TZ Tanzania; UG Uganda; CM Cameroon; CI Ivory Coast; SN Senegal; MZ Mozambique; " +
        "MG Madagascar; ZM Zambia; ZW Zimbabwe; AO Angola; SD Sudan; LY Libya; RW Rwanda; BW Botswana; " +
        "NA Namibia; MU Mauritius",
    ),
  },
  {
    label: "Central Asia",
    countries: countries("KZ Kazakhstan; UZ Uzbekistan; KG Kyrgyzstan; TJ Tajikistan; TM Turkmenistan; MN Mongolia"),
  },
];
