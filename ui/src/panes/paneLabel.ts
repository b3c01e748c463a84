// The text of a pane's header: the host (with its port) of the page it shows, or "Pane " and the
// first four characters of its id while it shows none.
export function paneLabel(currentUrl: string, paneId: string): string {
  if (currentUrl === "") return `Pane ${paneId.slice(0, 4)}`;
  let rest = currentUrl;
  // Only the lower-case schemes are dropped.
  if (rest.startsWith("http://")) rest = rest.slice("http://".length);
  else if (rest.startsWith("https://")) rest = rest.slice("https://".length);
  const slash = rest.indexOf("/");
  return slash < 0 ? rest : rest.slice(0, slash);
}
