// The images the host reads for the page where the web view hands over none: a paste whose event
// carries no image (the web view may leave out an image the clipboard holds, or the files of a
// copied list), and a drop from another application (the web view hands over the dragged list's
// text but not its files).
import { invoke } from "../host/bridge";
import type { ClipboardImage } from "../host/commands";

type HostImagesCommand = "plugin:clipboard|read_images" | "plugin:drop|read_images";

/** The host's images as files, in its order; none when it has none or fails. */
async function hostImages(command: HostImagesCommand, namePrefix: string): Promise<File[]> {
  let answer: unknown;
  try {
    answer = await invoke(command);
  } catch {
    return [];
  }
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((image: ClipboardImage, i) => {
    if (typeof image?.type !== "string" || typeof image?.data !== "string") return [];
    try {
      const bytes = Uint8Array.from(atob(image.data), (c) => c.charCodeAt(0));
      const extension = image.type.slice("image/".length) || "png";
      return [new File([bytes], `${namePrefix}-${i + 1}.${extension}`, { type: image.type })];
    } catch {
      return [];
    }
  });
}

/** The clipboard's images as files, in clipboard order. */
export function readClipboardImages(): Promise<File[]> {
  return hostImages("plugin:clipboard|read_images", "pasted");
}

/** Whether a paste carries a copied file list (its paths may also come as plain text). */
export function carriesFileList(data: DataTransfer | null): boolean {
  const types = data ? Array.from(data.types) : [];
  return types.includes("text/uri-list") || types.includes("Files");
}

/**
 * The files a drop brings: those its event carries when one of them is an image, else the
 * images the host took from the drag (its image files, or the image it carried).
 */
export async function droppedFiles(data: DataTransfer | null): Promise<File[]> {
  const carried = Array.from(data?.files ?? []);
  if (carried.some((file) => file.type.startsWith("image/"))) return carried;
  return hostImages("plugin:drop|read_images", "dropped");
}
