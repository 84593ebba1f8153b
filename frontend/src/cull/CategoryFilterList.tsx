// The left aside's "Filters" section after a cull: the categories the grid
// can be narrowed to, and Restart.
import { strings } from "../app/strings";
import { Button } from "../app/ui/Button";
import { CheckOption } from "../app/ui/CheckOption";
import { CollapsibleSection } from "./AsideFrame";
import type { CategoryFilterMap } from "./categoryFilters";

const text = strings.cull;

export interface CategoryFilterListProps {
  filters: CategoryFilterMap;
  counts: Readonly<Record<string, number>>;
  onCheck(id: string, checked: boolean): void;
  onRestart(): void;
}

export function CategoryFilterList({ filters, counts, onCheck, onRestart }: CategoryFilterListProps) {
  return (
    <CollapsibleSection
      title={text.filters}
      trailing={
        <Button variant="ghost" className="!px-2 !py-1" onClick={onRestart}>
          {text.restart}
        </Button>
      }
    >
      <div className="flex flex-col">
        {text.categories.map((category) => (
          <CheckOption
            key={category.id}
            id={`cull-filter-${category.id}`}
            label={`${category.label} (${counts[category.id] ?? 0})`}
            checked={filters[category.id] === true}
            onChange={(checked) => onCheck(category.id, checked)}
          />
        ))}
      </div>
    </CollapsibleSection>
  );
}
