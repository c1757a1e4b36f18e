// The clipboard's images as the host reads them, for a paste whose event carries none: the web
// view may hand the page neither an image the clipboard holds nor the files of a copied list.
import { invoke } from "../host/bridge";
import type { ClipboardImage } from "../host/commands";

/** The clipboard's images as files, in clipboard order; none when the host has none or fails. */
export async function readClipboardImages(): Promise<File[]> {
  let answer: unknown;
  try {
    answer = await invoke("plugin:clipboard|read_images");
  } catch {
    return [];
  }
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((image: ClipboardImage, i) => {
    if (typeof image?.type !== "string" || typeof image?.data !== "string") return [];
    try {
      const bytes = Uint8Array.from(atob(image.data), (c) => c.charCodeAt(0));
      const extension = image.type.slice("image/".length) || "png";
      return [new File([bytes], `pasted-${i + 1}.${extension}`, { type: image.type })];
    } catch {
      return [];
    }
  });
}

/** Whether a paste carries a copied file list (its paths may also come as plain text). */
export function carriesFileList(data: DataTransfer | null): boolean {
  const types = data ? Array.from(data.types) : [];
  return types.includes("text/uri-list") || types.includes("Files");
}
