export { CollectionsSidebar, type CollectionsSidebarProps } from "./CollectionsSidebar";
export { SaveControl, type SaveControlProps } from "./SaveControl";
export {
  CollectionsStore,
  COLLECTIONS_KEY,
  COLLECTIONS_BACKUP_KEY,
  readCollections,
  type AddItemResult,
  type CollectionsSnapshot,
  type NewCollectionItem,
} from "./store";
export { useCollectionsStore, type CollectionsStoreState } from "./useCollectionsStore";
export { downloadBlob, downloadBase64, downloadFailedText } from "./download";
export { collectionColor, collectionColorIndex, collectionColors, collectionInitial, itemDownloads, itemFileBase } from "./naming";
export {
  buildApiItem,
  buildPageItem,
  contentOfItem,
  exportCollection,
  exportDocument,
  exportFileName,
  exportedText,
  newCollectionName,
  saveApiResult,
  saveControlLabel,
  savedToText,
  savePageToCollection,
  titleFromUrl,
  type PageSource,
} from "./saving";
