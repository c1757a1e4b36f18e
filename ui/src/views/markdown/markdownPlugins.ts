// The rehype plugins of the Markdown view, shared by the page and the Markdown worker.
import type { PluggableList } from "unified";

type Attacher = (this: unknown, ...options: unknown[]) => unknown;

/**
 * Streamdown keys its processor cache by serialising every plugin's options (the whole sanitize
 * schema) for each block it renders; with the options bound into the plugin the key is the
 * plugin's identity. Bare plugins stay as they are: streamdown looks some up by identity.
 */
export function boundPlugins(plugins: Record<string, unknown>): PluggableList {
  return Object.values(plugins).map((plugin) => {
    if (!Array.isArray(plugin)) return plugin;
    const [attacher, ...options] = plugin as unknown as [Attacher, ...unknown[]];
    return function (this: unknown) {
      return attacher.apply(this, options);
    };
  }) as PluggableList;
}
