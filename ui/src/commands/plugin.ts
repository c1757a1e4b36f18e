// The slash commands as the composer's submit pipeline and suggestion list use them.

import type { SlashCommandPlugin } from "../app/extensions";
import { run_key_command, run_screen_submission, run_theme_command } from "./slash_actions";
import { expand_prompt_template, has_prompt_template, parse_command_tokens, slash_triggers } from "./slash_commands";
import { find_trigger_spans } from "./trigger_spans";
import { useCommandSuggestions } from "./useCommandSuggestions";

export const slashCommands: SlashCommandPlugin = {
  triggers: slash_triggers,
  parseCommandTokens: (text) => {
    const { triggers, message } = parse_command_tokens(text);
    return { found: triggers, message };
  },
  hasPromptTemplate: has_prompt_template,
  expandPromptTemplate: expand_prompt_template,
  runThemeCommand: run_theme_command,
  runKeyCommand: (message, ctx) => run_key_command(message, ctx),
  runScreenSubmission: (text, think, ctx) => void run_screen_submission(text, think, ctx),
  findTriggerSpans: (text) => find_trigger_spans(text),
  useSuggestions: (input) => {
    const handle = useCommandSuggestions(input);
    return { panel: handle.panel, open: handle.open, onKeyDown: handle.handleKeyDown, onEdit: handle.noteEdit };
  },
};
