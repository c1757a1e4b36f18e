// Attached images: each is shown from an object address at once and saved in the background;
// its stored path arrives when the save answers. Several saves run at the same time.
import { useCallback, useRef, useState } from "react";
import { invoke } from "../host/bridge";
import { maxAttachments, maxImageBytes } from "./constants";

export interface AttachedImage {
  id: string;
  blobUrl: string;
  filePath: string | null;
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** The image files among `files`, in order, within the size limit, at most `room` of them. */
export function pickImageFiles(files: Iterable<File>, room: number): File[] {
  const picked: File[] = [];
  for (const file of files) {
    if (picked.length >= room) break;
    if (file.type.startsWith("image/") && file.size <= maxImageBytes) picked.push(file);
  }
  return picked;
}

export function freeSlots(attachments: readonly AttachedImage[]): number {
  return maxAttachments - attachments.length;
}

export function useAttachments() {
  const [attachments, setAttachmentsState] = useState<AttachedImage[]>([]);
  const current = useRef<AttachedImage[]>([]);

  const setAttachments = useCallback((update: (list: AttachedImage[]) => AttachedImage[]) => {
    current.current = update(current.current);
    setAttachmentsState(current.current);
  }, []);

  const saveOne = useCallback(
    async (entry: AttachedImage, file: Blob) => {
      try {
        const dataUrl = await readAsDataUrl(file);
        const path = await invoke("save_image_command", {
          imageDataBase64: dataUrl.slice(dataUrl.indexOf(",") + 1),
        });
        setAttachments((list) => list.map((item) => (item.id === entry.id ? { ...item, filePath: path } : item)));
      } catch {
        URL.revokeObjectURL(entry.blobUrl);
        setAttachments((list) => list.filter((item) => item.id !== entry.id));
      }
    },
    [setAttachments],
  );

  const attachImageFiles = useCallback(
    (files: Blob[]) => {
      if (files.length === 0) return;
      const entries = files.map((file) => ({
        id: crypto.randomUUID(),
        blobUrl: URL.createObjectURL(file),
        filePath: null,
      }));
      setAttachments((list) => [...list, ...entries]);
      requestAnimationFrame(() => entries.forEach((entry, i) => void saveOne(entry, files[i])));
    },
    [saveOne, setAttachments],
  );

  const removeAttachment = useCallback(
    (id: string) => {
      const entry = current.current.find((item) => item.id === id);
      if (!entry) return;
      URL.revokeObjectURL(entry.blobUrl);
      if (entry.filePath) void invoke("remove_image_command", { path: entry.filePath }).catch(() => {});
      setAttachments((list) => list.filter((item) => item.id !== id));
    },
    [setAttachments],
  );

  /** Drops every attachment and releases its object address; stored files stay for the sweep. */
  const clearAttachments = useCallback(() => {
    if (current.current.length === 0) return;
    for (const entry of current.current) URL.revokeObjectURL(entry.blobUrl);
    setAttachments(() => []);
  }, [setAttachments]);

  const getAttachments = useCallback(() => current.current, []);

  return { attachments, getAttachments, attachImageFiles, removeAttachment, clearAttachments };
}
