import { describe, expect, it } from "vitest";
import { pickImageFiles } from "../../../src/composer/attachments";

describe("pickImageFiles", () => {
  const file = (type: string, size: number) => {
    const f = new File([], "f", { type });
    Object.defineProperty(f, "size", { value: size });
    return f;
  };
  it("takes images within 30 MiB in order until the room is filled", () => {
    const files = [file("text/plain", 1), file("image/png", 31_457_281), file("image/png", 31_457_280), file("image/jpeg", 5), file("image/gif", 5)];
    expect(pickImageFiles(files, 2)).toEqual([files[2], files[3]]);
  });
});
