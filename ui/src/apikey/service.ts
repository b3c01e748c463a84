// Where the screen sends people: the service's web site, its account page and the domain name
// it shows. Configuration of this build, not of the API endpoint (which the native side sets).

export const SERVICE_DOMAIN = "harlox.io";
export const SERVICE_SITE = "https://harlox.io";
export const ACCOUNT_PAGE = "https://harlox.io/account";
