// The root's one collections store for the whole run, read by React.

import { useState, useSyncExternalStore } from "react";
import { CollectionsStore, type CollectionsSnapshot } from "./store";

export interface CollectionsStoreState extends CollectionsSnapshot {
  store: CollectionsStore;
  createCollection: CollectionsStore["createCollection"];
  addItem: CollectionsStore["addItem"];
  removeItem: CollectionsStore["removeItem"];
  renameCollection: CollectionsStore["renameCollection"];
  deleteCollection: CollectionsStore["deleteCollection"];
  setActiveCollectionId: CollectionsStore["setActiveCollectionId"];
}

// Creates the store on the first render (reading local storage once) and follows its changes.
// `create` is for tests that need their own storage or clock.
export function useCollectionsStore(create: () => CollectionsStore = () => new CollectionsStore()): CollectionsStoreState {
  const [store] = useState(create);
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return {
    ...snapshot,
    store,
    createCollection: store.createCollection,
    addItem: store.addItem,
    removeItem: store.removeItem,
    renameCollection: store.renameCollection,
    deleteCollection: store.deleteCollection,
    setActiveCollectionId: store.setActiveCollectionId,
  };
}
